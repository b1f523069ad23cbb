import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { threadAccounts } from "../../api";
import { translate } from "../../core/i18n";
import { searchOf } from "../../search/searchController";
import { settingsRecord, settle, startWorld, threadRow } from "../../testing/world";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  threadAccounts.clear();
});

type Toast = { kind: string; text: string; options?: { duration?: number; action?: { label: string; onClick: () => void } } };
const last = (toasts: unknown[]) => toasts[toasts.length - 1] as Toast;

describe("thread actions", () => {
  test("archive in the inbox removes the row, opens the next, and undo sends inbox and reopens it", async () => {
    const rows = [threadRow("a", 3), threadRow("b", 2), threadRow("c", 1)];
    const w = startWorld({ thread_action: () => "ok", list_messages: () => rows });
    w.page.store.set({ rows, openThread: rows[1] });
    expect(await w.page.runner.threadAction("archive")).toBe(true);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["a", "c"]);
    expect(w.page.store.get().openThread?.thread_id).toBe("c");
    const toast = last(w.toasts);
    expect(toast).toMatchObject({ kind: "success", text: translate("Suarchyvuota"), options: { duration: 6000 } });
    toast.options!.action!.onClick();
    await settle();
    expect(w.named("thread_action").map((c) => c.args.action)).toEqual(["archive", "inbox"]);
    expect(w.page.store.get().openThread?.thread_id).toBe("b");
    expect(last(w.toasts).text).toBe(translate("Atšaukta"));
  });

  test("archive in starred keeps the row with undo; unread on the open thread closes it", async () => {
    const rows = [threadRow("a", 3, { is_starred: true, is_unread: false })];
    const w = startWorld({ thread_action: () => "ok" });
    w.page.store.set({ folder: "starred", rows, openThread: rows[0] });
    await w.page.runner.threadAction("archive");
    expect(w.page.store.get().rows).toHaveLength(1);
    expect(last(w.toasts).options?.action).toBeDefined();
    await w.page.runner.threadAction("unread");
    expect(w.page.store.get().rows[0].is_unread).toBe(true);
    expect(w.page.store.get().openThread).toBeNull();
  });

  test("a refused action rolls back fully; the Gmail limit has its own text", async () => {
    const rows = [threadRow("a", 3), threadRow("b", 2)];
    const w = startWorld({ thread_action: () => Promise.reject("[gmail-limit] Gmail riboja") });
    w.page.store.set({ rows, openThread: rows[0] });
    expect(await w.page.runner.threadAction("trash")).toBe(false);
    expect(w.page.store.get().rows).toBe(rows);
    expect(w.page.store.get().openThread).toBe(rows[0]);
    expect(last(w.toasts)).toMatchObject({ kind: "error", text: "Gmail laikinai riboja užklausas – pabandykite po minutės." });
  });

  test("a discarded answer reads as a deleted draft without undo", async () => {
    const rows = [threadRow("d", 3, { labels: "DRAFT" })];
    const w = startWorld({ thread_action: () => "discarded" });
    w.page.store.set({ folder: "drafts", rows, openThread: rows[0] });
    await w.page.runner.threadAction("trash");
    expect(last(w.toasts)).toMatchObject({ text: translate("Juodraštis ištrintas"), options: { duration: 2500 } });
  });

  test("undo of a snooze cancels its scheduled row and marks the thread read again", async () => {
    const rows = [threadRow("s", 3, { is_unread: false })];
    const scheduled = [
      { id: 4, kind: "send", run_at: 1, payload: '"s"', label: "" },
      { id: 7, kind: "snooze", run_at: 1, payload: '"s"', label: "" },
    ];
    const w = startWorld({ thread_action: () => "ok", snooze_thread: () => null, list_scheduled: () => scheduled, cancel_scheduled: () => null });
    w.page.store.set({ rows, openThread: rows[0] });
    await w.page.runner.threadAction("archive", { label: "Atidėta iki rytojaus", run: () => w.page.api.snoozeThread("s", 9, "Tema") });
    expect(w.page.store.get().rows).toHaveLength(0);
    const toast = last(w.toasts);
    expect(toast.text).toBe(translate("Atidėta iki rytojaus"));
    toast.options!.action!.onClick();
    await settle();
    expect(w.named("cancel_scheduled").map((c) => c.args.id)).toEqual([7]);
    expect(w.named("thread_action").map((c) => c.args.action)).toEqual(["read"]);
  });

  test("undo of a snooze without its row falls back to inbox", async () => {
    const rows = [threadRow("s", 3, { is_unread: true })];
    const w = startWorld({ thread_action: () => "ok", snooze_thread: () => null, list_scheduled: () => [] });
    w.page.store.set({ rows, openThread: rows[0] });
    await w.page.runner.threadAction("archive", { run: () => w.page.api.snoozeThread("s", 9, "") });
    last(w.toasts).options!.action!.onClick();
    await settle();
    expect(w.named("thread_action").map((c) => c.args.action)).toEqual(["inbox"]);
  });
});

describe("bulk actions", () => {
  const rows = [threadRow("a", 3), threadRow("b", 2), threadRow("c", 1)];

  test("one account failing reloads and reports failed/total", async () => {
    threadAccounts.set("a", "main");
    threadAccounts.set("b", "2");
    threadAccounts.set("c", "2");
    const w = startWorld({
      threads_action: (args) => (args.account === "2" ? Promise.reject("IMAP klaida: down") : []),
      list_messages: () => [threadRow("b", 2), threadRow("c", 1)],
    });
    w.page.store.set({ rows, checked: new Set(["a", "b", "c"]) });
    await w.page.runner.bulk("archive");
    expect(last(w.toasts)).toMatchObject({ kind: "error" });
    expect(last(w.toasts).text).toMatch(/\(2\/3\)$/);
    expect(w.named("list_messages")).toHaveLength(1);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["b", "c"]);
  });

  test("all failing brings the rows back without a reload", async () => {
    const w = startWorld({ threads_action: (args) => args.threadIds });
    w.page.store.set({ rows, checked: new Set(["a", "b"]) });
    await w.page.runner.bulk("trash");
    expect(w.page.store.get().rows).toBe(rows);
    expect(w.named("list_messages")).toHaveLength(0);
    expect(last(w.toasts).text).toMatch(/\(2\/2\)$/);
  });

  test("trash in drafts reads as deleted drafts with a count and no undo; removed rows leave the checked set", async () => {
    const w = startWorld({ threads_action: () => [] });
    w.page.store.set({ folder: "drafts", rows, checked: new Set(["a", "b"]) });
    await w.page.runner.bulk("trash");
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["c"]);
    expect(w.page.store.get().checked.size).toBe(0);
    expect(last(w.toasts)).toMatchObject({ options: { duration: 2500 } });
    expect(last(w.toasts).text).toMatch(/ · 2$/);
  });

  test("two keyboard bulk actions each run on their own snapshot", async () => {
    const w = startWorld({ threads_action: () => [] });
    w.page.store.set({ rows, checked: new Set(["a"]) });
    const first = w.page.runner.bulk("archive");
    w.page.store.set({ checked: new Set(["b"]) });
    const second = w.page.runner.bulk("archive");
    await Promise.all([first, second]);
    expect(w.named("threads_action").map((c) => c.args.threadIds)).toEqual([["a"], ["b"]]);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["c"]);
  });

  test("a category move tells the sender's name", async () => {
    const w = startWorld({ set_thread_category: () => null });
    w.page.store.set({ rows });
    await w.page.runner.setCategory(["a", "b"], "newsletter");
    expect(w.named("set_thread_category").map((c) => c.args.remember)).toEqual([true, true]);
    expect(w.page.store.get().rows.filter((r) => r.category === "newsletter")).toHaveLength(2);
    expect((last(w.toasts).options as { description: string }).description).toMatch(/Ona/);
  });
});

describe("bulk changes reach the remote search results", () => {
  const projects = [
    { id: 1, name: "Darbai", description: "", threads: 1 },
    { id: 2, name: "Namai", description: "", threads: 0 },
  ];
  // A folder search whose server answer holds a thread the local list lacks.
  async function withRemoteRow(answers: Parameters<typeof startWorld>[0]) {
    const w = startWorld({ search_remote: () => ({ items: [threadRow("remote", 5, { labels: "INBOX" })], next_page: null }), search_excerpts: () => ({}), ...answers });
    const search = searchOf({ api: w.page.api, store: w.page.store, clock: w.page.clock, setSearchText: (text) => w.page.refresh.setSearch(text) });
    w.page.store.set({ settings: settingsRecord, folder: "project:1", projects, rows: [threadRow("local", 6)] });
    search.apply("sutartis", [], false);
    await vi.advanceTimersByTimeAsync(1000);
    await settle();
    expect(search.get().results?.map((r) => r.thread_id)).toEqual(["remote"]);
    w.page.store.set({ checked: new Set(["local", "remote"]) });
    return { w, search };
  }

  test("a label is shown on a checked remote row at once", async () => {
    const { w, search } = await withRemoteRow({ thread_labels: () => null });
    await w.page.runner.applyLabel({ id: "L1" });
    expect(search.get().results?.[0].labels).toBe("INBOX,L1");
    expect(w.named("thread_labels").map((c) => c.args.threadId)).toEqual(["local", "remote"]);
  });

  test("a move to another folder takes the checked remote row out of the results", async () => {
    const { w, search } = await withRemoteRow({ set_thread_project: () => null, list_projects: () => projects });
    await w.page.runner.moveToFolder({ id: 2 });
    expect(search.get().results).toEqual([]);
    expect(w.named("set_thread_project").map((c) => c.args.threadId)).toEqual(["local", "remote"]);
  });
});
