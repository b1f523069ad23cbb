// Past conversations, newest first, at most 50, in local storage.
import type { MailHit } from "../api";
import { readStorage, writeStorage } from "../core/prefs";

export interface Turn {
  q: string;
  loading?: boolean;
  a?: string;
  sources?: MailHit[];
  error?: string;
}

export interface Conversation {
  id: string;
  at: number;
  turns: Turn[];
}

export const historyKey = "bq-ask-history";
export const historyLimit = 50;

export function readHistory(): Conversation[] {
  try {
    const value: unknown = JSON.parse(readStorage(historyKey) ?? "[]");
    return Array.isArray(value) ? (value as Conversation[]) : [];
  } catch {
    return [];
  }
}

export function writeHistory(list: Conversation[]): void {
  try {
    writeStorage(historyKey, JSON.stringify(list));
  } catch {
    // A full or closed store only loses the history.
  }
}

// The same conversation with the same number of turns changes in place; otherwise it moves to the front.
export function saveConversation(list: Conversation[], id: string, turns: Turn[], now: number): Conversation[] {
  const at = list.findIndex((c) => c.id === id);
  if (at >= 0 && list[at].turns.length === turns.length) return list.map((c, i) => (i === at ? { ...c, turns } : c));
  return [{ id, at: now, turns }, ...list.filter((c) => c.id !== id)].slice(0, historyLimit);
}

// What goes along with a question: the answered turns only.
export const historyOf = (turns: Turn[]) => turns.filter((t) => t.a !== undefined).map((t) => ({ q: t.q, a: t.a! }));
