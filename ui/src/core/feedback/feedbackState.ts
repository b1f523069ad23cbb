// The dialog's text, attachments and log tick live here, outside the component, so they survive
// closing and reopening until a send succeeds.
import { useSyncExternalStore } from "react";

export interface FeedbackState {
  text: string;
  withLog: boolean;
  paths: string[];
  sizes: Record<string, number>;
  sending: boolean;
}

const initial: FeedbackState = { text: "", withLog: true, paths: [], sizes: {}, sending: false };
let state = initial;
const listeners = new Set<() => void>();

export function feedbackState(): FeedbackState {
  return state;
}

export function updateFeedback(change: Partial<FeedbackState> | ((s: FeedbackState) => Partial<FeedbackState>)): void {
  state = { ...state, ...(typeof change === "function" ? change(state) : change) };
  for (const listener of listeners) listener();
}

export function addPaths(paths: string[]): void {
  updateFeedback((s) => ({ paths: [...s.paths, ...paths.filter((p, i) => !s.paths.includes(p) && paths.indexOf(p) === i)] }));
}

export function clearFeedback(): void {
  updateFeedback({ text: "", paths: [], sizes: {} });
}

export function useFeedbackState(): FeedbackState {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    feedbackState,
    feedbackState,
  );
}
