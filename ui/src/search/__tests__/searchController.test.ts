import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { SearchPage } from "../../api";
import { createPageStore, initialState } from "../../mailbox/store";
import { realClock } from "../../mailbox/refresh/clock";
import { threadRow, settingsRecord } from "../../testing/world";
import { createSearch } from "../searchController";
import type { FolderKey } from "../../mailbox/folders";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function world(folder: FolderKey = "starred") {
  const store = createPageStore({
    ...initialState(),
    settings: settingsRecord,
    folder,
    accounts: [{ id: "main", kind: "gmail", microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" }],
  });
  const queries: (string | null | undefined)[][] = [];
  const pending: ((p: SearchPage) => void)[] = [];
  const failures: ((e: unknown) => void)[] = [];
  const excerpts: string[][] = [];
  const api = {
    searchRemote: vi.fn((q: string, page?: string | null) => {
      queries.push([q, page]);
      return new Promise<SearchPage>((resolve, reject) => {
        pending.push(resolve);
        failures.push(reject);
      });
    }),
    searchExcerpts: vi.fn(async (ids: string[]) => {
      excerpts.push(ids);
      return {};
    }),
  };
  const search = createSearch({ api, store, clock: realClock, setSearchText: (search) => store.set({ search }) });
  return { store, search, queries, pending, failures, excerpts };
}

describe("the remote search", () => {
  test("typing waits 200 ms for the text, then 900 ms for two letters or 400 ms for three", async () => {
    const w = world();
    w.search.setInput("a");
    await vi.advanceTimersByTimeAsync(2000);
    expect(w.queries).toEqual([]);
    w.search.setInput("ab");
    await vi.advanceTimersByTimeAsync(200 + 899);
    expect(w.queries).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.queries).toEqual([["ab is:starred", null]]);
    w.search.setInput("abc");
    await vi.advanceTimersByTimeAsync(200 + 400);
    expect(w.queries[1]).toEqual(["abc is:starred", null]);
  });

  test("only the newest search changes the results; a repeat within 60 s comes from the cache", async () => {
    const w = world();
    w.search.setInput("sena");
    await vi.advanceTimersByTimeAsync(600);
    w.search.setInput("nauja");
    await vi.advanceTimersByTimeAsync(600);
    w.pending[0]({ items: [threadRow("old", 1)], next_page: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.search.get()).toMatchObject({ results: null, busy: true });
    w.pending[1]({ items: [threadRow("x", 1), threadRow("y", 9)], next_page: "p2" });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.search.get().results!.map((r) => r.thread_id)).toEqual(["y", "x"]);
    expect(w.search.get()).toMatchObject({ busy: false, nextPage: "p2" });

    void w.search.nextPage();
    expect(w.queries[2]).toEqual(["nauja is:starred", "p2"]);
    w.pending[2]({ items: [threadRow("y", 9), threadRow("z", 5)], next_page: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.search.get().results!.map((r) => r.thread_id)).toEqual(["y", "z", "x"]);

    w.search.enter();
    await vi.advanceTimersByTimeAsync(0);
    expect(w.queries).toHaveLength(3);
    expect(w.search.get().results!.map((r) => r.thread_id)).toEqual(["y", "x"]);
  });

  test("only the newest failure shows in the status line, and leaves an empty list", async () => {
    const w = world();
    w.search.setInput("pirma");
    await vi.advanceTimersByTimeAsync(600);
    w.search.setInput("antra");
    await vi.advanceTimersByTimeAsync(600);
    w.failures[0]("sena klaida");
    await vi.advanceTimersByTimeAsync(0);
    expect(w.store.get().status).toBe("");
    w.failures[1]("Gmail neatsako");
    await vi.advanceTimersByTimeAsync(0);
    expect(w.store.get().status).toBe("Gmail neatsako");
    expect(w.search.get()).toMatchObject({ results: [], busy: false });
  });

  test("the unified view and an IMAP account search only locally", async () => {
    for (const patch of [
      { accounts: [{ id: "main", kind: "imap" as const, microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" }] },
      {
        unifiedPref: true,
        accounts: [
          { id: "main", kind: "gmail" as const, microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" },
          { id: "b", kind: "gmail" as const, microsoft: false, email: "b@x.lt", name: "", unified: true, color: "" },
        ],
      },
    ]) {
      const w = world("inbox");
      w.store.set(patch);
      w.search.setInput("sutartis");
      await vi.advanceTimersByTimeAsync(2000);
      expect(w.queries).toEqual([]);
      expect(w.store.get().search).toBe("sutartis");
    }
  });

  test("excerpts come 150 ms later for at most 150 visible rows", async () => {
    const w = world("inbox");
    w.store.set({ rows: Array.from({ length: 200 }, (_, i) => threadRow(`t${i}`, 1000 - i)) });
    w.search.setInput("sutartis");
    await vi.advanceTimersByTimeAsync(200 + 149);
    expect(w.excerpts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(w.excerpts).toHaveLength(1);
    expect(w.excerpts[0]).toHaveLength(150);
  });

  test("a folder change that empties the page's search also empties the field, the chips and the scope", async () => {
    const w = world();
    w.search.apply("sutartis", ["is:unread"], true);
    expect(w.store.get().search).toBe("sutartis");
    w.store.set({ folder: "sent", search: "" });
    expect(w.search.get()).toMatchObject({ input: "", chips: [], everywhere: false });
  });

  test("a folder change ends a chips-only search and its remote results; a tab of the inbox keeps it", async () => {
    const w = world("inbox");
    w.search.setChips(["is:unread"]);
    await vi.advanceTimersByTimeAsync(1000);
    w.pending.shift()?.({ items: [threadRow("r1", 5)], next_page: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(w.search.get().results?.map((r) => r.thread_id)).toEqual(["r1"]);
    w.store.set({ folder: "cat:newsletter" });
    expect(w.search.get()).toMatchObject({ chips: ["is:unread"] });
    w.store.set({ folder: "sent" });
    expect(w.search.get()).toMatchObject({ input: "", chips: [], everywhere: false, results: null });
  });

  test.each([
    ["a chip", (w: ReturnType<typeof world>) => w.search.setChips(["is:unread"])],
    ["the scope", (w: ReturnType<typeof world>) => w.search.setEverywhere(true)],
    ["the advanced form", (w: ReturnType<typeof world>) => w.search.apply("", ["has:attachment"], false)],
  ])("a change of %s empties the checked rows", (_, change) => {
    const w = world("inbox");
    w.store.set({ checked: new Set(["a", "b"]), anchor: "a" });
    change(w);
    expect(w.store.get().checked.size).toBe(0);
    expect(w.store.get().anchor).toBeNull();
  });
});
