// A main-window page over a fake host: answers per command, every call recorded.
import { vi } from "vitest";

import type { ThreadRow, UnifiedThreadRow } from "../api";
import { makePrefDefaults, type Prefs } from "../core/prefs";
import { setTransportForTests } from "../platform";
import { fakeTransport, type SentCall } from "./fakeTransport";
import { settingsView } from "./settingsView";
import { createPage } from "../main/page";
import { realClock } from "../mailbox/refresh/clock";
import { blankRow } from "../mailbox/store";

export type Answer = (args: Record<string, unknown>) => unknown;

export const settingsRecord = settingsView();

export function threadRow(id: string, t: number, patch: Partial<ThreadRow> = {}): UnifiedThreadRow {
  return blankRow({ id: `m-${id}`, thread_id: id, from_addr: "Ona <ona@x.lt>", to_addr: "me@x.lt", subject: `Tema ${id}`, internal_date: t, labels: "INBOX", ...patch });
}

export function startWorld(answers: Record<string, Answer> = {}, prefs: Partial<Prefs> = {}) {
  const table: Record<string, Answer> = {
    get_settings: () => settingsRecord,
    list_accounts: () => ({ active: "main", accounts: [{ id: "main", kind: "gmail", microsoft: false, email: "me@x.lt", name: "", unified: true, color: "" }] }),
    counts: () => ({ inbox_unread: 0, scheduled: 0, folders: {} }),
    counts_unified: () => ({ inbox_unread: 0, scheduled: 0, folders: {} }),
    list_messages: () => [],
    list_unified: () => [],
    list_projects: () => [],
    labels: () => [],
    sync: () => ({ changed: 0, new_mail: [], full: false }),
    sync_others: () => 0,
    rules_apply: () => 0,
    fill_folder: () => 0,
    take_mailto: () => [],
    accounts_unread: () => ({}),
    ...answers,
  };
  const { transport, calls, deliver } = fakeTransport((call: SentCall) => {
    const answer = table[call.cmd];
    if (!answer) return Promise.reject(`Command ${call.cmd} not found`);
    return answer(call.args);
  });
  setTransportForTests(transport);
  const current = { ...makePrefDefaults("lt"), ...prefs };
  const toasts: { kind: "success" | "error"; text: string; options?: unknown }[] = [];
  const page = createPage({
    prefs: () => current,
    clock: realClock,
    toaster: {
      success: (text, options) => void toasts.push({ kind: "success", text, options }),
      error: (text) => void toasts.push({ kind: "error", text }),
    },
  });
  const named = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return { page, calls, named, deliver, toasts, prefs: current, table };
}

// Lets pending promise chains run without moving the clock.
export const settle = () => vi.advanceTimersByTimeAsync(0);

export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}
