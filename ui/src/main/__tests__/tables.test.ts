import { describe, expect, test } from "vitest";

import type { ThreadRow } from "../../api";
import { bulkToast, removesRow, undoSteps, withFlags, type ThreadAction } from "../../mailbox/actions/tables";
import type { FolderKey } from "../../mailbox/folders";

const row = (labels: string, extra: Partial<ThreadRow> = {}): ThreadRow => ({
  id: "m1",
  thread_id: "t1",
  from_addr: "Ona <ona@x.lt>",
  to_addr: "",
  subject: "",
  snippet: "",
  date: "",
  internal_date: 0,
  is_unread: true,
  is_starred: false,
  has_attachments: false,
  thread_count: 1,
  summary: null,
  category: null,
  labels,
  ...extra,
});

describe("removal rule", () => {
  const all: ThreadAction[] = ["archive", "trash", "untrash", "star", "unstar", "read", "unread", "done", "inbox"];
  const table: [FolderKey, ThreadAction[]][] = [
    ["inbox", ["archive", "trash"]],
    ["cat:people", ["archive", "trash"]],
    ["unread", ["archive", "trash", "read", "done"]],
    ["trash", ["untrash"]],
    ["starred", ["unstar", "done", "trash"]],
    ["snoozed", ["inbox", "trash"]],
    ["sent", ["trash"]],
    ["label:Label_1", ["trash"]],
    ["project:3", ["trash"]],
  ];
  test.each(table)("%s removes exactly %j", (folder, removed) => {
    expect(all.filter((a) => removesRow(folder, a)).sort()).toEqual([...removed].sort());
  });

  test("a row that stays changes only its flags", () => {
    const r = row("INBOX");
    expect(withFlags(r, "star").is_starred).toBe(true);
    expect(withFlags({ ...r, is_starred: true }, "unstar").is_starred).toBe(false);
    expect(withFlags(r, "read").is_unread).toBe(false);
    expect(withFlags({ ...r, is_unread: false }, "unread").is_unread).toBe(true);
    expect(withFlags(r, "archive")).toBe(r);
  });
});

describe("undo steps", () => {
  test.each<[string, ThreadAction, Parameters<typeof undoSteps>[1], ThreadAction[]]>([
    ["archive", "archive", { bulk: false, ownOperation: false, folder: "starred" }, ["inbox"]],
    ["trash of an inbox row", "trash", { bulk: false, ownOperation: false, folder: "all", row: row("INBOX,UNREAD") }, ["untrash", "inbox"]],
    ["trash of a row outside the inbox", "trash", { bulk: false, ownOperation: false, folder: "inbox", row: row("SENT") }, ["untrash"]],
    ["trash of an unloaded thread in the inbox", "trash", { bulk: false, ownOperation: false, folder: "inbox" }, ["untrash", "inbox"]],
    ["trash of an unloaded thread elsewhere", "trash", { bulk: false, ownOperation: false, folder: "sent" }, ["untrash"]],
    ["bulk trash", "trash", { bulk: true, ownOperation: false, folder: "sent" }, ["untrash", "inbox"]],
    ["an operation of its own", "archive", { bulk: false, ownOperation: true, folder: "inbox" }, ["inbox"]],
    ["star", "star", { bulk: false, ownOperation: false, folder: "inbox" }, []],
    ["read", "read", { bulk: true, ownOperation: false, folder: "unread" }, []],
  ])("%s", (_, action, context, steps) => {
    expect(undoSteps(action, context)).toEqual(steps);
  });

  test("trash in drafts deletes drafts: its own text and no undo", () => {
    expect(bulkToast("trash", "drafts")).toEqual({ text: "Juodraščiai ištrinti", undo: [] });
    expect(bulkToast("trash", "inbox")).toEqual({ text: "Perkelta į šiukšlinę", undo: ["untrash", "inbox"] });
    expect(bulkToast("archive", "starred")).toEqual({ text: "Suarchyvuota", undo: ["inbox"] });
  });
});
