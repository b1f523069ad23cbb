// The page state of the main window: one reducer behind a small store, so the refresh controller
// and the views read the same values synchronously.
import type {
  AccountView,
  Label,
  Project,
  ScheduledItem,
  SettingsView,
  ThreadRow,
  UnifiedThreadRow,
  UpdateInfo,
} from "../api";
import { narrowTo } from "../core/closedSet";
import { readStorage, writeStorage } from "../core/prefs";
import { allowedInUnified, navNames, type FolderKey, type NavKey } from "./folders";

export const modes = ["mail", "calendar"] as const;
export type Mode = (typeof modes)[number];
export const asMode = narrowTo(modes, "mail");

// Starting values of the embedded composer; the composer's own issue widens it.
export interface ComposerInit {
  draftKey: string;
  to?: string;
  cc?: string;
  bcc?: string;
  subject?: string;
  body?: string;
  threadId?: string;
  [key: string]: unknown;
}

export interface InitialCmd {
  thread: string;
  cmd: string;
  at: number;
}

export interface UpdateState {
  info: UpdateInfo | null;
  running: boolean;
  notes: boolean;
  checking: boolean;
}

export interface PageState {
  settings: SettingsView | null;
  active: string;
  accounts: AccountView[];
  unifiedPref: boolean;
  folder: FolderKey;
  mode: Mode;
  search: string;
  rows: UnifiedThreadRow[];
  scheduled: ScheduledItem[];
  inboxUnread: number;
  folderCounts: Record<string, number>;
  accountUnread: Record<string, number>;
  labels: Label[];
  projects: Project[];
  openThread: UnifiedThreadRow | null;
  fromAsk: boolean;
  composer: ComposerInit | null;
  checked: ReadonlySet<string>;
  anchor: string | null;
  status: string;
  settingsPage: { open: boolean; section?: string; field?: string };
  onboarding: boolean;
  aiReady: boolean;
  syncing: boolean;
  loadingOlder: boolean;
  endReached: boolean;
  busy: boolean;
  switching: boolean;
  askOpen: boolean;
  paletteOpen: boolean;
  helpOpen: boolean;
  digestOpen: boolean;
  focusDialogOpen: boolean;
  initialCmd: InitialCmd | null;
  readerVersion: number;
  update: UpdateState;
}

// The empty checked set, one object: emptying an empty set then changes nothing a view reads.
export const noneChecked: ReadonlySet<string> = new Set();

export const unifiedKey = "bq-unified";
export const modeKey = "bq-mode";
// The settings section the main window reopens at after the reload of a language change.
export const reopenSectionKey = "bq-settings-reopen";

export function initialState(): PageState {
  return {
    settings: null,
    active: "main",
    accounts: [],
    unifiedPref: readStorage(unifiedKey) !== "0",
    folder: "inbox",
    mode: asMode(readStorage(modeKey)),
    search: "",
    rows: [],
    scheduled: [],
    inboxUnread: 0,
    folderCounts: {},
    accountUnread: {},
    labels: [],
    projects: [],
    openThread: null,
    fromAsk: false,
    composer: null,
    checked: noneChecked,
    anchor: null,
    status: "",
    settingsPage: { open: false },
    onboarding: false,
    aiReady: true,
    syncing: false,
    loadingOlder: false,
    endReached: false,
    busy: false,
    switching: false,
    askOpen: false,
    paletteOpen: false,
    helpOpen: false,
    digestOpen: false,
    focusDialogOpen: false,
    initialCmd: null,
    readerVersion: 0,
    update: { info: null, running: false, notes: false, checking: false },
  };
}

// The accounts that take part in the unified view.
export const unifiedAccounts = (accounts: AccountView[]) => accounts.filter((a) => a.email !== "" && a.unified !== false);
export const unifiedActive = (s: Pick<PageState, "unifiedPref" | "accounts">) =>
  s.unifiedPref && unifiedAccounts(s.accounts).length > 1;
export const signedIn = (s: Pick<PageState, "settings">) => (s.settings?.account_email ?? "") !== "";
export const activeAccount = (s: Pick<PageState, "accounts" | "active">) => s.accounts.find((a) => a.id === s.active);
export const isImapActive = (s: Pick<PageState, "accounts" | "active">) => activeAccount(s)?.kind === "imap";
export const labelsAvailable = (s: Pick<PageState, "settings" | "accounts" | "active" | "unifiedPref">) => signedIn(s) && !isImapActive(s) && !unifiedActive(s);
// The row cache's scope: "u" in the unified view, else the active account.
export const scopeOf = (s: Pick<PageState, "unifiedPref" | "accounts" | "active">) => (unifiedActive(s) ? "u" : s.active);
// The list column's heading for a folder: a label or folder by its name, a category tab as the inbox.
export function listTitle(s: Pick<PageState, "folder" | "projects" | "labels">, folder: FolderKey = s.folder): string {
  if (folder.startsWith("project:")) return s.projects.find((p) => `project:${p.id}` === folder)?.name ?? "Aplankas";
  if (folder.startsWith("label:")) return s.labels.find((l) => `label:${l.id}` === folder)?.name ?? "Žyma";
  if (folder.startsWith("cat:")) return navNames.inbox;
  return navNames[folder as NavKey];
}

export const listsUnified = (s: PageState) => unifiedActive(s) && allowedInUnified(s.folder);

export type PageAction =
  | { type: "patch"; patch: Partial<PageState> }
  | { type: "rows"; map: (rows: UnifiedThreadRow[]) => UnifiedThreadRow[] }
  | { type: "toggle"; id: string }
  | { type: "check"; ids: string[] };

export function reduce(state: PageState, action: PageAction): PageState {
  switch (action.type) {
    case "patch": {
      // A patch that changes nothing notifies no one.
      const keys = Object.keys(action.patch) as (keyof PageState)[];
      return keys.every((key) => Object.is(state[key], action.patch[key])) ? state : { ...state, ...action.patch };
    }
    case "rows": {
      const rows = action.map(state.rows);
      const open = state.openThread && rows.find((r) => r.thread_id === state.openThread!.thread_id);
      return { ...state, rows, openThread: open ?? state.openThread };
    }
    case "toggle": {
      const checked = new Set(state.checked);
      if (checked.has(action.id)) checked.delete(action.id);
      else checked.add(action.id);
      return { ...state, checked, anchor: checked.size === 0 ? null : action.id };
    }
    case "check": {
      const checked = new Set(state.checked);
      for (const id of action.ids) checked.add(id);
      return { ...state, checked };
    }
  }
}

export interface PageStore {
  get(): PageState;
  dispatch(action: PageAction): void;
  set(patch: Partial<PageState> | ((s: PageState) => Partial<PageState>)): void;
  subscribe(listener: () => void): () => void;
}

export function createPageStore(start: PageState = initialState()): PageStore {
  let state = start;
  const listeners = new Set<() => void>();
  const dispatch = (action: PageAction) => {
    const next = reduce(state, action);
    if (next === state) return;
    state = next;
    if (action.type === "patch" && "unifiedPref" in action.patch) writeStorage(unifiedKey, next.unifiedPref ? "1" : "0");
    if (action.type === "patch" && "mode" in action.patch) writeStorage(modeKey, next.mode);
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => state,
    dispatch,
    set: (patch) => dispatch({ type: "patch", patch: typeof patch === "function" ? patch(state) : patch }),
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const rowById = (rows: ThreadRow[], id: string) => rows.find((r) => r.thread_id === id);

// A row with only the given fields set, for threads known by id before their row is loaded.
export function blankRow(patch: Partial<UnifiedThreadRow> & Pick<UnifiedThreadRow, "thread_id">): UnifiedThreadRow {
  return {
    id: "",
    from_addr: "",
    to_addr: "",
    subject: "",
    snippet: "",
    date: "",
    internal_date: 0,
    is_unread: false,
    is_starred: false,
    has_attachments: false,
    thread_count: 1,
    summary: null,
    category: null,
    labels: "",
    ...patch,
  };
}
