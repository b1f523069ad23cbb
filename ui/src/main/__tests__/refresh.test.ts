import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { cachedContacts, loadContacts } from "../../core/contacts";
import { formatTime } from "../../core/format";
import { makePrefDefaults } from "../../core/prefs";
import { createBatcher } from "../../mailbox/refresh/batcher";
import { realClock } from "../../mailbox/refresh/clock";
import { createRefresh, type FirstRunView } from "../../mailbox/refresh/controller";
import { createGate } from "../../mailbox/refresh/gate";
import { createPageStore } from "../../mailbox/store";
import { deferred, settingsRecord, settle, startWorld, threadRow, type Answer } from "../../testing/world";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 11, 14, 9, 5));
});
afterEach(() => vi.useRealTimers());

// No Google client and no mailbox yet.
const fresh = { google_client_id: "", account_email: "" };

const twoAccounts = () => ({
  active: "main",
  accounts: [
    { id: "main", kind: "gmail", microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" },
    { id: "2", kind: "imap", microsoft: false, email: "b@x.lt", name: "", unified: false, color: "" },
  ],
});

describe("gate and batcher", () => {
  test("a run while one runs is dropped, not queued", async () => {
    const gate = createGate();
    const held = deferred<void>();
    let runs = 0;
    const first = gate.run(() => (runs++, held.promise));
    expect(await gate.run(async () => runs++)).toBeUndefined();
    held.resolve();
    await first;
    await gate.run(async () => runs++);
    expect(runs).toBe(2);
  });

  test("ids gather until 800 ms pass without a new one", async () => {
    const flushed: string[][] = [];
    const batch = createBatcher(realClock, 800, (ids) => flushed.push([...ids]));
    batch.add("a");
    await vi.advanceTimersByTimeAsync(700);
    batch.add("b");
    await vi.advanceTimersByTimeAsync(700);
    batch.add("a");
    expect(flushed).toEqual([]);
    await vi.advanceTimersByTimeAsync(800);
    expect(flushed).toEqual([["a", "b"]]);
  });
});

describe("refresh controller", () => {
  test("three imap-changed for the active account give one silent sync; another account gives the other-accounts pass", async () => {
    const w = startWorld({ list_accounts: twoAccounts });
    await w.page.refresh.loadAccounts();
    for (const id of ["main", "main", "main", "2"]) {
      w.page.refresh.imapChanged(id);
      await vi.advanceTimersByTimeAsync(300);
    }
    await vi.advanceTimersByTimeAsync(800);
    expect(w.named("sync")).toHaveLength(1);
    expect(w.named("sync_others")).toHaveLength(1);
    expect(w.page.store.get().status).toBe("");
  });

  test("sync shows its progress and its result; a trigger meanwhile is dropped", async () => {
    const held = deferred<unknown>();
    const w = startWorld({ sync: () => held.promise });
    w.page.store.set({ settings: (await import("../../testing/world")).settingsRecord });
    const first = w.page.refresh.sync(false);
    void w.page.refresh.sync(false);
    void w.page.refresh.sync(true);
    expect(w.page.store.get()).toMatchObject({ syncing: true, status: "Sinchronizuojama…" });
    held.resolve({ changed: 2, new_mail: [{ id: "1", thread_id: "t", from: "", subject: "" }], full: false });
    await first;
    expect(w.named("sync")).toHaveLength(1);
    expect(w.page.store.get()).toMatchObject({ syncing: false, status: `1 nauji laiškai · ${formatTime(Date.now())}` });
  });

  test("a failed automatic sorting is kept for its setting, and a later success does not hide it", async () => {
    let answer: () => unknown = () => Promise.reject("AI klaida (500)");
    const w = startWorld({ get_settings: () => ({ ...settingsRecord, auto_categorize: true }), categorize_inbox: () => answer() });
    await w.page.refresh.categorize();
    expect(localStorage.getItem("bq-sorting-failed")).toBe("AI klaida (500)");
    answer = () => 0;
    await w.page.refresh.categorize();
    expect(w.named("categorize_inbox")).toHaveLength(2);
    expect(localStorage.getItem("bq-sorting-failed")).toBe("AI klaida (500)");
    localStorage.clear();
  });

  test("a silent sync that finds nothing changes neither the rows nor the status", async () => {
    const w = startWorld({ list_messages: () => [threadRow("a", 1)] });
    w.page.store.set({ status: "Atnaujinta 08:00", rows: [threadRow("z", 2)] });
    await w.page.refresh.sync(true);
    expect(w.named("list_messages")).toHaveLength(0);
    expect(w.page.store.get().status).toBe("Atnaujinta 08:00");
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["z"]);
  });

  test("a silent sync's login failure reaches the status line, other failures do not", async () => {
    let text = "Tinklo klaida: timeout";
    const w = startWorld({ sync: () => Promise.reject(text) });
    await w.page.refresh.sync(true);
    expect(w.page.store.get().status).toBe("");
    text = "invalid_grant";
    await w.page.refresh.sync(true);
    expect(w.page.store.get().status).toBe("invalid_grant");
  });

  test("a slow answer for the old folder never replaces the new folder's rows", async () => {
    const slow = deferred<unknown>();
    const w = startWorld({ list_messages: (args) => (args.folder === "inbox" ? slow.promise : [threadRow("s1", 5)]) });
    const old = w.page.refresh.reloadList();
    w.page.refresh.changeFolder("starred");
    await settle();
    slow.resolve([threadRow("i1", 9)]);
    await old;
    await settle();
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["s1"]);
    // The cache holds each folder's own rows.
    expect(w.page.refresh.rowCache.get("main|starred")?.map((r) => r.thread_id)).toEqual(["s1"]);
    expect(w.page.refresh.rowCache.has("main|inbox")).toBe(false);
  });

  test("a reload asks the list before the counts, and its rows show while the counts are held", async () => {
    const held = deferred<unknown>();
    const w = startWorld({ counts: () => held.promise, list_messages: () => [threadRow("r1", 5)] });
    const reload = w.page.refresh.reloadList();
    await settle();
    const order = w.calls.map((c) => c.cmd).filter((c) => c === "counts" || c === "list_messages");
    expect(order).toEqual(["list_messages", "counts"]);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["r1"]);
    held.resolve({ inbox_unread: 3, scheduled: 0, folders: {} });
    await reload;
    expect(w.page.store.get().inboxUnread).toBe(3);
  });

  test.each([
    ["rows", () => [threadRow("r1", 5)]],
    ["a failure", () => Promise.reject(new Error("store closed"))],
  ])("counts that answer first are shown after the list's %s", async (_name, answer) => {
    const held = deferred<unknown>();
    const w = startWorld({ counts: () => ({ inbox_unread: 3, scheduled: 0, folders: {} }), list_messages: () => held.promise });
    const seen: [number, number][] = [];
    w.page.store.subscribe(() => seen.push([w.page.store.get().rows.length, w.page.store.get().inboxUnread]));
    const reload = w.page.refresh.reloadList().catch(() => undefined);
    await settle();
    expect(w.page.store.get().inboxUnread).toBe(0);
    void Promise.resolve(answer()).then(held.resolve, held.reject);
    await reload;
    expect(w.page.store.get().inboxUnread).toBe(3);
    const rowsShown = w.page.store.get().rows.length;
    expect(seen.at(-1)).toEqual([rowsShown, 3]);
    if (rowsShown > 0) expect(seen.findIndex(([rows]) => rows > 0)).toBeLessThan(seen.findIndex(([, unread]) => unread === 3));
  });

  test.each([
    ["its click", "sent", 0, 1],
    ["a click on another folder", "drafts", 0, 2],
    ["a click after a long hold", "sent", 1500, 2],
  ])("a press on a folder asks for its rows and counts at once; %s", async (_name, clicked, heldMs, lists) => {
    const w = startWorld({ list_messages: (args) => [threadRow(`${String(args.folder)}-${w.named("list_messages").length}`, 5)] });
    w.page.refresh.pressFolder("sent");
    expect(w.calls.map((c) => c.cmd)).toEqual(["list_messages", "counts"]);
    await vi.advanceTimersByTimeAsync(heldMs);
    w.page.refresh.changeFolder(clicked as "sent" | "drafts");
    await settle();
    expect(w.named("list_messages")).toHaveLength(lists);
    expect(w.named("counts")).toHaveLength(lists);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual([`${clicked}-${lists}`]);
    // A later reload of the same folder asks again.
    await w.page.refresh.reloadList();
    expect(w.named("list_messages")).toHaveLength(lists + 1);
  });

  test("counts equal to the shown ones keep the shown object", async () => {
    let folders: Record<string, number> = { unread: 2, drafts: 1 };
    const w = startWorld({ counts: () => ({ inbox_unread: 2, scheduled: 0, folders: { ...folders } }) });
    await w.page.refresh.reloadCounts();
    const shown = w.page.store.get().folderCounts;
    await w.page.refresh.reloadCounts();
    expect(w.page.store.get().folderCounts).toBe(shown);
    folders = { unread: 2 };
    await w.page.refresh.reloadCounts();
    expect(w.page.store.get().folderCounts).toEqual({ unread: 2 });
  });

  test.each([
    [19, 1],
    [20, 0],
  ])("an older page of %i rows asks fill_folder %i time(s); overlaps add no duplicates", async (size, fills) => {
    const page = Array.from({ length: size }, (_, i) => threadRow(i === 0 ? "a" : `p${i}`, 100 - i));
    const w = startWorld({ list_messages: (args) => (args.before ? page : []), fill_folder: () => 0 });
    w.page.store.set({ settings: (await import("../../testing/world")).settingsRecord, rows: [threadRow("a", 200)] });
    await w.page.refresh.loadOlder();
    expect(w.named("fill_folder")).toHaveLength(fills);
    const ids = w.page.store.get().rows.map((r) => r.thread_id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toHaveLength(size);
  });

  test("after an account switch, the previous account's older page and contacts stay out", async () => {
    const older = deferred<unknown>();
    const contacts = deferred<unknown>();
    let active = "main";
    const w = startWorld({
      list_accounts: () => ({ ...twoAccounts(), active }),
      list_messages: (args) => (args.before ? older.promise : [threadRow("b1", 20), threadRow("b2", 10)]),
      list_contacts: () => contacts.promise,
      switch_account: (args) => void (active = String(args.id)),
    });
    w.page.store.set({ settings: settingsRecord, active: "main", rows: [threadRow("a1", 300)] });
    const loading = w.page.refresh.loadOlder();
    const suggestions = loadContacts();
    await w.page.refresh.switchAccount("2");
    older.resolve(Array.from({ length: 20 }, (_, i) => threadRow(`a-old${i}`, 200 - i)));
    contacts.resolve([{ name: "", email: "a-contact@x.lt", score: 1 }]);
    await loading;
    await suggestions;
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["b1", "b2"]);
    expect(cachedContacts()).toBeNull();
  });

  test("a search stays across the inbox's tabs and ends with a folder change", async () => {
    const w = startWorld();
    w.page.refresh.setSearch("naujienos");
    w.page.refresh.changeFolder("cat:newsletter");
    await settle();
    expect(w.named("list_messages").at(-1)?.args).toMatchObject({ folder: "cat:newsletter", search: "naujienos" });
    w.page.refresh.changeFolder("inbox");
    expect(w.page.store.get().search).toBe("naujienos");
    w.page.refresh.changeFolder("sent");
    expect(w.page.store.get().search).toBe("");
  });

  test("no older page in snoozed, scheduled or during a search", async () => {
    const w = startWorld({ list_messages: () => [threadRow("x", 1)] });
    for (const patch of [{ folder: "snoozed" as const }, { folder: "scheduled" as const }, { folder: "inbox" as const, search: "ona" }]) {
      w.page.store.set({ ...patch, rows: [threadRow("a", 200)] });
      await w.page.refresh.loadOlder();
    }
    expect(w.named("list_messages")).toHaveLength(0);
  });

  test("with syncInterval 0 nothing syncs on the timer, but the other accounts pass every 120 s", async () => {
    const w = startWorld({ list_accounts: twoAccounts }, { syncInterval: 0 });
    w.page.store.set({ settings: (await import("../../testing/world")).settingsRecord });
    await w.page.refresh.loadAccounts();
    w.page.refresh.rebuildTimers();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(w.named("sync_others")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(w.named("sync_others")).toHaveLength(2);
    expect(w.named("sync")).toHaveLength(0);
    w.page.refresh.windowFocused();
    await settle();
    expect(w.named("sync")).toHaveLength(0);
    w.page.refresh.dispose();
  });

  test("one account never asks accounts_unread nor syncs others", async () => {
    const w = startWorld();
    await w.page.refresh.loadAccounts();
    w.page.refresh.rebuildTimers();
    await w.page.refresh.syncOthers();
    await w.page.refresh.loadAccountUnread();
    await vi.advanceTimersByTimeAsync(300_000);
    expect(w.named("accounts_unread")).toHaveLength(0);
    expect(w.named("sync_others")).toHaveLength(0);
    w.page.refresh.dispose();
  });

  test("two quick switches within 40 ms send one switch_account", async () => {
    const w = startWorld({ switch_account: () => null });
    void w.page.refresh.quickSwitch("2");
    await vi.advanceTimersByTimeAsync(20);
    void w.page.refresh.quickSwitch("3");
    await vi.advanceTimersByTimeAsync(100);
    expect(w.named("switch_account").map((c) => c.args.id)).toEqual(["3"]);
  });

  test("notification-open with reply opens the thread and queues reply", async () => {
    const w = startWorld({ threads_by_id: () => [threadRow("t9", 1)] });
    await w.page.refresh.notificationOpen({ thread: "t9", reply: true });
    expect(w.page.store.get().openThread?.thread_id).toBe("t9");
    expect(w.page.store.get().initialCmd).toMatchObject({ thread: "t9", cmd: "reply" });
  });

  test("mailto links open the composer, plus signs kept, a broken link skipped", async () => {
    const w = startWorld({ take_mailto: () => ["mailto:%E0%A4%A", "mailto:a+b@x.lt?subject=C++"] });
    await w.page.refresh.takeMailto();
    expect(w.page.store.get().composer).toMatchObject({ to: "a+b@x.lt", subject: "C++" });
    expect(String(w.page.store.get().composer?.draftKey)).toMatch(/^mailto:\d+$/);
  });

  test("start-up runs in order: language, settings, folders and accounts, then the sync", async () => {
    const w = startWorld({ set_ui_lang: () => null, list_scheduled: () => [] });
    await w.page.refresh.startup();
    await settle();
    const order = w.calls.map((c) => c.cmd);
    const at = (cmd: string) => order.indexOf(cmd);
    expect(at("set_ui_lang")).toBeLessThan(at("get_settings"));
    expect(at("get_settings")).toBeLessThan(at("list_projects"));
    expect(at("list_accounts")).toBeLessThan(at("sync"));
    expect(order).toContain("take_mailto");
    expect(order).toContain("check_update");
    expect(w.page.store.get().settingsPage.open).toBe(false);
  });

  test("a reload after a language change in the settings reopens them at the language section, once", async () => {
    localStorage.setItem("bq-settings-reopen", "language");
    const w = startWorld({ set_ui_lang: () => null, list_scheduled: () => [] });
    await w.page.refresh.startup();
    await settle();
    expect(w.page.store.get().settingsPage).toEqual({ open: true, section: "language" });
    expect(localStorage.getItem("bq-settings-reopen")).toBeNull();
  });

  test("a full sync that fails still shows the stored mail, and a failed silent one leaves the list alone", async () => {
    const w = startWorld({ sync: () => Promise.reject("Neprisijungta prie Gmail"), list_messages: () => [threadRow("t1", 1)] });
    await w.page.refresh.sync(true);
    expect(w.named("list_messages")).toHaveLength(0);
    await w.page.refresh.sync(false);
    expect(w.page.store.get().rows.map((r) => r.thread_id)).toEqual(["t1"]);
    expect(w.page.store.get().status).toBe("Neprisijungta prie Gmail");
  });

  const imapOnly = () => ({ active: "m", accounts: [{ id: "m", kind: "imap", microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" }] });
  const noAccounts = () => ({ active: "", accounts: [] });
  const gmailOnly = () => ({ active: "main", accounts: [twoAccounts().accounts[0]] });
  test.each<[string, readonly FirstRunView[], Partial<typeof settingsRecord>, Answer, { settings: boolean; onboarding: boolean }]>([
    ["a new user gets the inbox while the first-start views are missing", [], fresh, noAccounts, { settings: false, onboarding: false }],
    ["a new user gets the guide, the settings page after it", ["settings", "onboarding"], fresh, noAccounts, { settings: false, onboarding: true }],
    ["only the views that exist open", ["onboarding"], fresh, noAccounts, { settings: false, onboarding: true }],
    ["a set-up, signed-in user gets the inbox", ["settings", "onboarding"], {}, twoAccounts, { settings: false, onboarding: false }],
    ["an IMAP-only user without a Google client gets the inbox", ["settings", "onboarding"], { google_client_id: "" }, imapOnly, { settings: false, onboarding: false }],
    ["a Gmail user without a Google client gets the settings page", ["settings", "onboarding"], { google_client_id: "" }, gmailOnly, { settings: true, onboarding: false }],
  ])("start-up: %s", async (_name, views, patch, accounts, expected) => {
    const w = startWorld({ get_settings: () => ({ ...settingsRecord, ...patch }), get_prefs: () => ({}), list_accounts: accounts });
    const store = createPageStore();
    const prefs = makePrefDefaults("lt");
    const refresh = createRefresh({ api: w.page.api, store, clock: realClock, prefs: () => prefs, formatTime, firstRunViews: views });
    await refresh.startup();
    await settle();
    expect({ settings: store.get().settingsPage.open, onboarding: store.get().onboarding }).toEqual(expected);
    refresh.dispose();
  });

  test.each([
    ["an IMAP mailbox was added", imapOnly, false],
    ["no mailbox was added", noAccounts, true],
  ])("the guide's end opens the mail, or the settings page when a Google client is still needed: %s", async (_name, accounts, settingsOpen) => {
    let added = false;
    const w = startWorld({ get_settings: () => ({ ...settingsRecord, ...fresh }), get_prefs: () => ({}), list_accounts: () => (added ? accounts() : noAccounts()) });
    await w.page.refresh.startup();
    await settle();
    expect(w.page.store.get().onboarding).toBe(true);
    added = true;
    await w.page.refresh.accountReset();
    w.page.refresh.finishOnboarding();
    expect({ settings: w.page.store.get().settingsPage.open, onboarding: w.page.store.get().onboarding }).toEqual({ settings: settingsOpen, onboarding: false });
  });
});
