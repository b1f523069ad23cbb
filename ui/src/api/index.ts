// `api`: one method per core command. Positional arguments become the command's
// keys in table order; a left-out argument is not sent unless the command wants
// an explicit null.
import { invoke } from "../platform";
import commandTable from "./commands.json";
import { threadAccounts } from "./threadAccounts";
import type { Api, Label, QuickLookTarget, SummarizeOptions, UnifiedThreadRow } from "./types";

export type {
  AccountKind,
  AccountStorage,
  AmountRow,
  AccountView,
  AiText,
  Api,
  AskAnswer,
  AskTurn,
  CalendarEvent,
  CalendarItem,
  CalendarStatus,
  CliAuthStatus,
  CodeItem,
  ContactRow,
  CountsView,
  DigestView,
  ImapGuess,
  ImapInput,
  InlineImage,
  InviteView,
  JsonObject,
  JsonValue,
  Label,
  MessageRef,
  MessageView,
  NewEvent,
  Project,
  ProjectSuggestion,
  QuickLookTarget,
  Rule,
  ScheduledItem,
  SearchPage,
  SendInput,
  SettingsInput,
  SettingsView,
  Snippet,
  SpellResult,
  StorageInfo,
  SummarizeOptions,
  SyncResult,
  ThreadRow,
  UnifiedThreadRow,
  UnsubMethod,
  UpdateInfo,
  UsageReport,
  UsageRow,
} from "./types";
export { threadAccounts } from "./threadAccounts";

type Args = Record<string, unknown>;

// Name, argument keys in order, and what is sent for a left-out argument.
export type CommandRow = [name: string, keys: string[], defaults?: Args];
export const commands = commandTable as CommandRow[];
const rowOf = new Map(commands.map((row) => [row[0], row]));

export function camelName(command: string): string {
  return command.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
}

export function packArgs(command: string, values: unknown[]): Args {
  const [, keys, fallback = {}] = rowOf.get(command) ?? [command, []];
  const args: Args = {};
  keys.forEach((key, i) => {
    const value = values[i] === undefined ? fallback[key] : values[i];
    if (value !== undefined) args[key] = value;
  });
  return args;
}

const owner = (threadId: string | null | undefined): string | null =>
  threadId ? (threadAccounts.of(threadId) ?? null) : null;

async function threadsAction(threadIds: string[], action: string): Promise<string[]> {
  const groups = new Map<string | null, string[]>();
  for (const id of threadIds) {
    const account = owner(id);
    groups.set(account, [...(groups.get(account) ?? []), id]);
  }
  const failed: string[] = [];
  for (const [account, ids] of groups) {
    try {
      failed.push(...(await invoke<string[]>("threads_action", { threadIds: ids, action, account })));
    } catch {
      failed.push(...ids);
    }
  }
  return failed;
}

// Methods whose arguments or results differ from the plain rule.
const special: Partial<Record<keyof Api, (...values: never[]) => Promise<unknown>>> = {
  listThreads: (ids: string[]) => invoke("threads_by_id", { ids }),
  quickLook: (target: QuickLookTarget) => invoke("quick_look", target as unknown as Args),
  summarizeThread: (threadId: string, options: SummarizeOptions = {}) =>
    invoke("summarize_thread", packArgs("summarize_thread", [threadId, options.force, options.cachedOnly])),
  threadAction: (threadId: string, action: string) =>
    invoke("thread_action", { threadId, action, account: owner(threadId) }),
  setThreadCategory: (threadId: string, category: string, remember: boolean) =>
    invoke("set_thread_category", { threadId, category, remember, account: owner(threadId) }),
  blockSender: (email: string, existing: boolean, threadId?: string | null) =>
    invoke("block_sender", { email, existing, account: owner(threadId) }),
  senderThreadCount: (email: string, inbox: boolean, threadId?: string | null) =>
    invoke("sender_thread_count", { email, inbox, account: owner(threadId) }),
  archiveSender: (email: string, threadId?: string | null) =>
    invoke("archive_sender", { email, account: owner(threadId) }),
  threadsAction,
  listUnified: async (...values: unknown[]) => {
    const rows = await invoke<UnifiedThreadRow[]>("list_unified", packArgs("list_unified", values));
    for (const row of rows) if (row.account_id) threadAccounts.set(row.thread_id, row.account_id);
    return rows;
  },
  labels: async () => {
    const list = await invoke<Label[]>("labels");
    return list.filter((label) => label.name !== "Folders" && !label.name.startsWith("Folders/"));
  },
};

function buildApi(): Api {
  const methods: Record<string, unknown> = {};
  for (const [command] of commands) {
    if (command === "threads_by_id") continue;
    methods[camelName(command)] = (...values: unknown[]) => invoke(command, packArgs(command, values));
  }
  Object.assign(methods, special);
  return methods as unknown as Api;
}

export const api: Api = buildApi();
