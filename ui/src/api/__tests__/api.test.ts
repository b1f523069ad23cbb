import { beforeEach, describe, expect, test } from "vitest";

import { setTransportForTests } from "../../platform";
import { fakeTransport, type SentCall } from "../../testing/fakeTransport";
import { accountColor, accountKindLabel } from "../accounts";
import { api, camelName, commands, threadAccounts } from "..";

const special = new Set(["threads_by_id", "quick_look", "summarize_thread", "thread_action", "set_thread_category",
  "block_sender", "sender_thread_count", "archive_sender", "threads_action", "list_unified", "labels"]);

let host: ReturnType<typeof fakeTransport>;
function answering(answer: (call: SentCall) => unknown) {
  host = fakeTransport(answer);
  setTransportForTests(host.transport);
}

beforeEach(() => {
  threadAccounts.clear();
  answering(() => null);
});

describe("api", () => {
  test("has one method per command, listThreads for threads_by_id", () => {
    const expected = commands.map(([name]) => (name === "threads_by_id" ? "listThreads" : camelName(name)));
    expect(commands).toHaveLength(151);
    expect(Object.keys(api).sort()).toEqual([...expected].sort());
    expect(camelName("reminder_open_calendar")).toBe("reminderOpenCalendar");
  });

  test.each(commands.filter(([name]) => !special.has(name)))("%s sends its defaults for left-out arguments", async (name, keys, defaults = {}) => {
    await (api as unknown as Record<string, () => Promise<unknown>>)[camelName(name)]();
    expect(host.calls).toEqual([{ cmd: name, args: defaults }]);
    expect(keys.length).toBeLessThanOrEqual(4);
  });

  test("positional arguments take the table's keys; explicit null is sent", async () => {
    await api.listMessages("inbox", "", 17);
    await api.listMessages("inbox", "x");
    await api.aiModels("openai", null);
    await api.openThread("t1", false);
    await api.fillFolder("sent");
    expect(host.calls.map((c) => c.args)).toEqual([
      { folder: "inbox", search: "", before: 17 },
      { folder: "inbox", search: "x", before: null },
      { provider: "openai", baseUrl: null },
      { threadId: "t1", markRead: false },
      { folder: "sent", before: null, account: null },
    ]);
    expect(Object.keys(host.calls[0].args)).toEqual(["folder", "search", "before"]);
  });

  test("special shapes", async () => {
    await api.listThreads(["a", "b"]);
    await api.quickLook({ messageId: "m", attachmentId: "x", filename: "f.pdf" });
    await api.summarizeThread("t1");
    await api.summarizeThread("t1", { cachedOnly: true });
    await api.setTrayUnread(3);
    expect(host.calls).toEqual([
      { cmd: "threads_by_id", args: { ids: ["a", "b"] } },
      { cmd: "quick_look", args: { messageId: "m", attachmentId: "x", filename: "f.pdf" } },
      { cmd: "summarize_thread", args: { threadId: "t1", force: null, cachedOnly: null } },
      { cmd: "summarize_thread", args: { threadId: "t1", force: null, cachedOnly: true } },
      { cmd: "set_tray_unread", args: { count: 3, label: null } },
    ]);
  });

  test("thread commands go to the account the unified list recorded", async () => {
    answering(({ cmd }) => (cmd === "list_unified" ? [{ thread_id: "t1", account_id: "acc2" }, { thread_id: "t2" }] : null));
    await api.listUnified("inbox", "");
    await api.threadAction("t1", "archive");
    await api.threadAction("t2", "archive");
    await api.setThreadCategory("t1", "people", true);
    await api.blockSender("a@b.lt", true, "t1");
    await api.blockSender("a@b.lt", false);
    await api.senderThreadCount("a@b.lt", true, "t1");
    await api.archiveSender("a@b.lt", "unknown");
    expect(host.calls.slice(1).map((c) => [c.cmd, c.args.account])).toEqual([
      ["thread_action", "acc2"],
      ["thread_action", null],
      ["set_thread_category", "acc2"],
      ["block_sender", "acc2"],
      ["block_sender", null],
      ["sender_thread_count", "acc2"],
      ["archive_sender", null],
    ]);
    expect(host.calls[0].args).toEqual({ folder: "inbox", search: "", before: null });
    threadAccounts.clear();
    expect(threadAccounts.of("t1")).toBeUndefined();
  });

  test("threadsAction groups by account in first-seen order and collects failures", async () => {
    answering(({ cmd }) => (cmd === "list_unified" ? [{ thread_id: "a1", account_id: "A" }, { thread_id: "b1", account_id: "B" }, { thread_id: "a2", account_id: "A" }] : null));
    await api.listUnified("inbox", "");
    answering(({ args }) => {
      if (args.account === "B") throw "Gmail klaida";
      return args.account === null ? ["x"] : [];
    });
    const failed = await api.threadsAction(["b1", "x", "a1", "a2", "y"], "trash");
    expect(host.calls.map((c) => c.args)).toEqual([
      { threadIds: ["b1"], action: "trash", account: "B" },
      { threadIds: ["x", "y"], action: "trash", account: null },
      { threadIds: ["a1", "a2"], action: "trash", account: "A" },
    ]);
    expect(failed).toEqual(["b1", "x"]);
  });

  test("labels hides the Folders tree only", async () => {
    answering(() => [{ id: "1", name: "Folders" }, { id: "2", name: "Folders/Work" }, { id: "3", name: "Foldersome" }, { id: "4", name: "Work" }]);
    expect((await api.labels()).map((l) => l.name)).toEqual(["Foldersome", "Work"]);
  });

  test("rejects with the core's text", async () => {
    answering(() => {
      throw "Command Sync not found";
    });
    await expect(api.sync()).rejects.toBe("Command Sync not found");
  });
});

describe("accounts", () => {
  test.each([
    ["main", null, "#7c5cff"],
    ["acc", undefined, "#7c5cff"],
    ["acc1", null, "#0ea5e9"],
    ["acc8", null, "#0ea5e9"],
    ["a1b2", null, "#ef4444"],
    ["acc6", null, "#64748b"],
    ["acc1", "#123456", "#123456"],
    ["acc99999999999999999999", null, "#0ea5e9"],
  ])("accountColor(%s, %s) is %s", (id, stored, colour) => {
    expect(accountColor(id, stored)).toBe(colour);
  });

  test("accountKindLabel", () => {
    expect(accountKindLabel({ kind: "gmail" })).toBe("Gmail");
    expect(accountKindLabel({ kind: "imap", microsoft: true })).toBe("Outlook");
    expect(accountKindLabel({ kind: "imap" })).toBe("IMAP");
  });
});
