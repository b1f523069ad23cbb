// The current conversation for the page's life, so hiding the panel loses nothing.
import { useSyncExternalStore } from "react";

import type { Api } from "../api";
import { errorText, previewDateTime } from "../core/format";
import { historyOf, readHistory, saveConversation, writeHistory, type Conversation, type Turn } from "./askHistory";

export interface AskState {
  id: string;
  turns: Turn[];
  history: Conversation[];
}

let state: AskState = { id: "", turns: [], history: readHistory() };
const listeners = new Set<() => void>();

function set(patch: Partial<AskState>): void {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

const awaited = () => state.turns.some((t) => t.loading);

// Saved whenever the turns change and none is awaited; a conversation's id is the time of its first answer.
function save(now: number): void {
  if (state.turns.length === 0 || awaited()) return;
  const id = state.id || String(now);
  const history = saveConversation(state.history, id, state.turns, now);
  writeHistory(history);
  set({ id, history });
}

export const askStore = {
  get: () => state,
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  awaited,
  async ask(api: Pick<Api, "askMail">, question: string, now: () => number = Date.now): Promise<void> {
    const q = question.trim();
    if (q === "" || awaited()) return;
    const history = historyOf(state.turns);
    set({ turns: [...state.turns, { q, loading: true }] });
    let done: Turn;
    try {
      const answer = await api.askMail(q, history, previewDateTime());
      done = { q, a: answer.answer, sources: answer.sources };
    } catch (e) {
      done = { q, error: errorText(e) };
    }
    set({ turns: [...state.turns.slice(0, -1), done] });
    save(now());
  },
  startNew: () => set({ id: "", turns: [] }),
  open: (c: Conversation) => set({ id: c.id, turns: c.turns }),
  remove(id: string) {
    const history = state.history.filter((c) => c.id !== id);
    writeHistory(history);
    set(id === state.id ? { history, id: "", turns: [] } : { history });
  },
  // Tests start from a clean page.
  reset() {
    state = { id: "", turns: [], history: readHistory() };
  },
};

export const useAsk = () => useSyncExternalStore(askStore.subscribe, askStore.get, askStore.get);
