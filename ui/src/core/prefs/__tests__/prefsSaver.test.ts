import { describe, expect, it } from "vitest";

import { makePrefDefaults } from "../Prefs";
import { createPrefsSaver, type LockRunner, type PrefsStore } from "../prefsSaver";

const defaults = makePrefDefaults("en");

// A store whose answers the test releases one by one, in any order.
function heldStore(initial: Record<string, unknown> = {}) {
  let stored: Record<string, unknown> = { ...initial };
  const waiting: Array<{ kind: "get" | "save"; release: (ok?: boolean) => void }> = [];
  const saves: Record<string, unknown>[] = [];
  const store: PrefsStore = {
    getPrefs: () =>
      new Promise((resolve, reject) =>
        waiting.push({ kind: "get", release: (ok = true) => (ok ? resolve({ ...stored }) : reject("down")) }),
      ),
    savePrefs: (prefs) =>
      new Promise((resolve, reject) =>
        waiting.push({
          kind: "save",
          release: (ok = true) => {
            if (!ok) return reject("disk full");
            stored = { ...(prefs as Record<string, unknown>) };
            saves.push(stored);
            resolve(null);
          },
        }),
      ),
  };
  const flush = () => new Promise((r) => setTimeout(r, 0));
  // Answers every call as it comes until nothing waits.
  const settle = async (ok: (kind: "get" | "save") => boolean = () => true) => {
    for (let i = 0; i < 50; i++) {
      await flush();
      const next = waiting.shift();
      if (!next) return;
      next.release(ok(next.kind));
    }
  };
  return { store, saves, waiting, flush, settle, stored: () => stored };
}

// One lock for every saver of the test, as navigator.locks gives one per origin.
function sharedLock(): LockRunner {
  let tail: Promise<unknown> = Promise.resolve();
  return <T,>(_name: string, task: () => Promise<T>) => {
    const run = tail.then(task, task);
    tail = run.catch(() => undefined);
    return run;
  };
}

describe("prefsSaver", () => {
  it("keeps both of two changes made in one tick", async () => {
    const s = heldStore({ onboarded: true });
    const saver = createPrefsSaver(s.store, defaults, sharedLock());
    saver.change("theme", "dark");
    saver.change("density", "compact");
    await s.settle();
    expect(s.stored()).toMatchObject({ theme: "dark", density: "compact", onboarded: true });
    expect(saver.pendingValues()).toEqual({});
  });

  it("starts a save only after the previous one answered, so the later value wins", async () => {
    const s = heldStore();
    const saver = createPrefsSaver(s.store, defaults, sharedLock());
    saver.change("theme", "dark");
    await s.flush();
    s.waiting.shift()!.release(); // get of save 1
    await s.flush();
    saver.change("theme", "light");
    expect(s.waiting.map((w) => w.kind)).toEqual(["save"]);
    await s.settle();
    expect(s.saves.map((p) => p.theme)).toEqual(["dark", "light"]);
  });

  it("skips a save whose read fails and carries its keys into the next", async () => {
    const s = heldStore({ onboarded: true, notifyWorkHours: true });
    const saver = createPrefsSaver(s.store, defaults, sharedLock());
    saver.change("theme", "dark");
    await s.settle(() => false);
    expect(s.saves).toEqual([]);
    saver.change("density", "compact");
    await s.settle();
    expect(s.stored()).toMatchObject({ theme: "dark", density: "compact", onboarded: true, notifyWorkHours: true });
  });

  it("keeps a key pending after a failed save", async () => {
    const s = heldStore();
    const saver = createPrefsSaver(s.store, defaults, sharedLock());
    saver.change("theme", "dark");
    await s.settle((kind) => kind === "get");
    expect(saver.pendingValues()).toEqual({ theme: "dark" });
    saver.change("accent", "rose");
    await s.settle();
    expect(s.stored()).toMatchObject({ theme: "dark", accent: "rose" });
  });

  it("lets two windows change different keys without undoing each other", async () => {
    const s = heldStore({ focus: null });
    const lock = sharedLock();
    const a = createPrefsSaver(s.store, defaults, lock);
    const b = createPrefsSaver(s.store, defaults, lock);
    const focus = { until: 5, pausedLeft: 0, start: 1, dur: 4, task: "" };
    a.change("focus", focus);
    b.change("summaryCollapsed", true);
    await s.settle();
    expect(s.stored()).toMatchObject({ focus, summaryCollapsed: true });
  });
});
