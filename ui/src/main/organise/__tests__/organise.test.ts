import { describe, expect, test, vi } from "vitest";

import { realClock } from "../../../mailbox/refresh/clock";
import { assignLimit, labelRows, rowsToSave, runAssignment, saveLabels, withSuggestions } from "../organise";

describe("the label manager", () => {
  const opened = labelRows([
    { id: "a", name: "Alfa" },
    { id: "b", name: "Beta" },
    { id: "c", name: "Gama" },
  ]);

  test("deletes first, then renames, and reports the order; a blank name keeps the old one", async () => {
    const calls: string[] = [];
    const api = {
      deleteLabel: async (id: string) => (calls.push(`delete ${id}`), null),
      renameLabel: async (id: string, name: string) => (calls.push(`rename ${id} ${name}`), null),
    };
    const rows = [{ ...opened[2], name: " Delta " }, { ...opened[0], name: "  " }];
    expect(await saveLabels(api, opened, rows)).toEqual({ order: ["c", "a"] });
    expect(calls).toEqual(["delete b", "rename c Delta"]);
  });

  test("stops at the first failure and keeps the rest", async () => {
    const calls: string[] = [];
    const api = {
      deleteLabel: async (id: string) => {
        calls.push(id);
        if (id === "a") throw "Gmail atmetė";
        return null;
      },
      renameLabel: vi.fn(async () => null),
    };
    expect(await saveLabels(api, opened, [{ ...opened[2], name: "X" }])).toEqual({ error: "Gmail atmetė" });
    expect(calls).toEqual(["a"]);
    expect(api.renameLabel).not.toHaveBeenCalled();
  });
});

describe("the folder dialog", () => {
  test("suggestions added twice keep one of each name, whatever its case", () => {
    const first = withSuggestions([{ id: 1, name: "Klientai", description: "", threads: 3 }], [{ name: " klientai ", description: "" }, { name: "Sąskaitos", description: "d" }], false);
    const again = withSuggestions(first, [{ name: "SĄSKAITOS", description: "" }, { name: "Nauja", description: "" }, { name: "nauja", description: "" }], false);
    expect(again.map((r) => r.name)).toEqual(["Klientai", "Sąskaitos", "Nauja"]);
    expect(withSuggestions(first, [{ name: "Vien", description: "" }], true).map((r) => r.name)).toEqual(["Vien"]);
  });

  test("blank rows are not saved; the limit is 200 for first folders or a reassign, else 60", () => {
    expect(rowsToSave([{ id: 0, name: "  ", description: "", threads: 0 }])).toEqual([]);
    expect([assignLimit(true, false), assignLimit(false, true), assignLimit(false, false)]).toEqual([200, 200, 60]);
  });

  test("an assignment waits while another runs, polling every 300 ms", async () => {
    vi.useFakeTimers();
    let running = true;
    const started: number[] = [];
    const run = runAssignment({ api: { assignProjects: async (limit) => (started.push(limit ?? 0), 7) }, clock: realClock, running: () => running, setRunning: (on) => (running = on) }, 60);
    await vi.advanceTimersByTimeAsync(900);
    expect(started).toEqual([]);
    running = false;
    await vi.advanceTimersByTimeAsync(300);
    expect(await run).toBe(7);
    expect(started).toEqual([60]);
    expect(running).toBe(false);
    vi.useRealTimers();
  });
});
