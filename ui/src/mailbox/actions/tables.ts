// What a thread action does to the shown list: which rows leave, which flags change, how it is undone and announced.
import type { ThreadRow } from "../../api";
import { translate, translationActive } from "../../core/i18n";
import type { FolderKey } from "../folders";

export const threadActions = ["archive", "trash", "untrash", "star", "unstar", "read", "unread", "done", "inbox"] as const;
export type ThreadAction = (typeof threadActions)[number];

const removedBy: Record<string, ThreadAction[]> = {
  inbox: ["archive", "trash"],
  unread: ["archive", "trash", "read", "done"],
  trash: ["untrash"],
  starred: ["unstar", "done", "trash"],
  snoozed: ["inbox", "trash"],
};

export function removesRow(folder: FolderKey, action: ThreadAction): boolean {
  const key = folder.startsWith("cat:") ? "inbox" : folder;
  return (removedBy[key] ?? ["trash"]).includes(action);
}

// The flags of a row that stays.
export function withFlags<T extends ThreadRow>(row: T, action: ThreadAction): T {
  if (action === "star" || action === "unstar") return { ...row, is_starred: action === "star" };
  if (action === "read" || action === "unread") return { ...row, is_unread: action === "unread" };
  return row;
}

export const actionToast: Record<ThreadAction, string> = {
  archive: "Suarchyvuota",
  trash: "Perkelta į šiukšlinę",
  untrash: "Atkurta",
  done: "Atlikta",
  inbox: "Grąžinta į gautuosius",
  unread: "Pažymėta neperskaityta",
  read: "Pažymėta perskaityta",
  star: "Pažymėta vėliavėle",
  unstar: "Vėliavėlė nuimta",
};

export interface UndoContext {
  bulk: boolean;
  // An operation of its own (the reader's snooze) ran instead of thread_action.
  ownOperation: boolean;
  // The row when loaded, else the folder key decides whether it was in the inbox.
  row?: ThreadRow;
  folder: FolderKey;
}

export function undoSteps(action: ThreadAction, context: UndoContext): ThreadAction[] {
  if (context.ownOperation) return ["inbox"];
  if (action === "archive") return ["inbox"];
  if (action !== "trash") return [];
  if (context.bulk) return ["untrash", "inbox"];
  const inInbox = context.row ? context.row.labels.split(",").includes("INBOX") : context.folder === "inbox";
  return inInbox ? ["untrash", "inbox"] : ["untrash"];
}

export const undoLabel = (): string => (translationActive ? "Undo" : "Atšaukti");
export const gmailLimitText = "Gmail laikinai riboja užklausas – pabandykite po minutės.";
export const discardedText = "Juodraštis ištrintas";

// A bulk action's success text (before the count): trash in drafts deletes drafts and cannot be undone.
export function bulkToast(action: ThreadAction, folder: FolderKey): { text: string; undo: ThreadAction[] } {
  const drafts = action === "trash" && folder === "drafts";
  const text = drafts ? "Juodraščiai ištrinti" : actionToast[action];
  return { text, undo: drafts ? [] : undoSteps(action, { bulk: true, ownOperation: false, folder }) };
}

export const withCount = (text: string, count: number) => `${translate(text)} · ${count}`;
export const failedText = (failed: number, total: number) =>
  `${translate("Nepavyko atlikti kai kurių veiksmų")} (${failed}/${total})`;
