import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";

import { makePrefDefaults } from "../Prefs";
import { PrefsProvider, usePrefs, type PrefsContextValue } from "../PrefsProvider";
import type { PrefsStore } from "../prefsSaver";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ([resolve, reject] = [res, rej]));
  return { promise, resolve, reject };
}

// The first get_prefs is the page's load; the test answers it when it likes. Later ones answer at once.
function store(stored: Record<string, unknown>) {
  const load = deferred<unknown>();
  let gets = 0;
  const state = { stored: { ...stored } };
  const s: PrefsStore = {
    getPrefs: () => (gets++ === 0 ? load.promise : Promise.resolve({ ...state.stored })),
    savePrefs: async (prefs) => {
      state.stored = { ...(prefs as Record<string, unknown>) };
      return null;
    },
  };
  return { s, load, state };
}

async function mount(s: PrefsStore) {
  let ctx!: PrefsContextValue;
  const Probe = () => {
    ctx = usePrefs();
    return null;
  };
  const root = createRoot(document.createElement("div"));
  await act(async () => root.render(<PrefsProvider store={s} lock={(_n, task) => task()} defaults={makePrefDefaults("en")}><Probe /></PrefsProvider>));
  return () => ctx;
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("PrefsProvider", () => {
  it("keeps a change made before the load answered on top of the loaded object", async () => {
    const { s, load, state } = store({ onboarded: true, density: "compact" });
    const ctx = await mount(s);
    await act(async () => ctx().setPref("theme", "dark"));
    await act(async () => load.resolve({ onboarded: true, density: "compact" }));
    await settle();
    expect(ctx().prefs).toMatchObject({ theme: "dark", onboarded: true, density: "compact" });
    expect(state.stored).toMatchObject({ theme: "dark", onboarded: true });
  });

  it("after a failed load writes only its own change over what is stored", async () => {
    const { s, load, state } = store({ onboarded: true, notifyWorkHours: true });
    const ctx = await mount(s);
    await act(async () => load.reject("down"));
    expect(ctx().prefs.onboarded).toBe(false);
    await act(async () => ctx().setPref("accent", "rose"));
    await settle();
    expect(state.stored).toMatchObject({ accent: "rose", onboarded: true, notifyWorkHours: true });
  });

  it("keeps both of two changes made in one tick", async () => {
    const { s, load, state } = store({});
    const ctx = await mount(s);
    await act(async () => load.resolve({}));
    await act(async () => {
      ctx().setPref("density", "compact");
      ctx().setPref("listWidth", "wide");
    });
    await settle();
    expect(ctx().prefs).toMatchObject({ density: "compact", listWidth: "wide" });
    expect(state.stored).toMatchObject({ density: "compact", listWidth: "wide" });
    expect(document.documentElement.dataset.density).toBe("compact");
  });
});
