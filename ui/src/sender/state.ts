// The sender dialog's request, the unsubscribed list and the unsubscribe-information cache.
import { useSyncExternalStore } from "react";

import { api, type UnsubMethod } from "../api";
import { emailAddress } from "../core/format";
import { readJson, writeJson } from "../core/prefs";

export type SenderRequest =
  | { kind: "unsubscribe"; from: string; messageId: string; threadId: string; info: UnsubMethod }
  | { kind: "block"; from: string; threadId: string };

function signal<T>(start: T) {
  let value = start;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(next: T) {
      value = next;
      for (const l of [...listeners]) l();
    },
    subscribe(l: () => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

export const senderRequest = signal<SenderRequest | null>(null);
export const useSenderRequest = () => useSyncExternalStore(senderRequest.subscribe, senderRequest.get, senderRequest.get);

export function openUnsubscribeDialog(from: string, messageId: string, threadId: string, info: UnsubMethod): void {
  senderRequest.set({ kind: "unsubscribe", from, messageId, threadId, info });
}

export function openBlockDialog(from: string, threadId: string): void {
  senderRequest.set({ kind: "block", from, threadId });
}

const listKey = "bq-unsubscribed";
const listCap = 500;

function readList(): string[] {
  const list = readJson<unknown>(listKey);
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
}

export const unsubscribed = signal<string[]>(readList());

export function addUnsubscribed(from: string): void {
  const bare = emailAddress(from);
  const next = [...unsubscribed.get().filter((a) => a !== bare), bare].slice(-listCap);
  writeJson(listKey, next);
  unsubscribed.set(next);
}

export const isUnsubscribed = (from: string, list: string[] = unsubscribed.get()) => list.includes(emailAddress(from));
export const useUnsubscribed = () => useSyncExternalStore(unsubscribed.subscribe, unsubscribed.get, unsubscribed.get);

const infoCache = new Map<string, Promise<UnsubMethod | null>>();

export function unsubscribeInfo(messageId: string): Promise<UnsubMethod | null> {
  let pending = infoCache.get(messageId);
  if (!pending) {
    pending = api.unsubscribeInfo(messageId).catch(() => null);
    infoCache.set(messageId, pending);
  }
  return pending;
}
