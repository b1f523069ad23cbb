// The local entries of a compose surface in the draft store, and the names of pop-out windows.
import { draftStore } from "./prefs";

// The composer's own record under its draft key.
export interface LocalDraft {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  html?: string;
  files: string[];
}

// An inline image as the draft store keeps it under key + ":img".
export interface StoredImage {
  token: string;
  name: string;
  src: string;
  w: number;
  h: number;
  width: number;
}

export const metaKey = (key: string) => `${key}:meta`;
export const imgKey = (key: string) => `${key}:img`;
export const filesKey = (key: string) => `${key}:files`;

export function removeDraftKeys(keys: readonly string[]): void {
  for (const key of keys) draftStore.remove(key);
}

export const readMetaId = (key: string): string | null => {
  const meta = draftStore.get<{ draftId?: unknown }>(metaKey(key));
  return typeof meta?.draftId === "string" && meta.draftId !== "" ? meta.draftId : null;
};

export const readImages = (key: string): StoredImage[] => {
  const list = draftStore.get<StoredImage[]>(imgKey(key));
  return Array.isArray(list) ? list : [];
};

export function writeImages(key: string, images: readonly StoredImage[]): void {
  if (images.length === 0) draftStore.removeOne(imgKey(key));
  else draftStore.set(imgKey(key), images);
}

// The fields a stored record holds; the reply box keeps only its body under a key a pop-out shares,
// so what is missing is left to the starting state.
export function readLocalDraft(key: string): Partial<LocalDraft> | null {
  const value = draftStore.get<Partial<LocalDraft>>(key);
  if (!value || typeof value !== "object") return null;
  const out: Partial<LocalDraft> = {};
  for (const field of ["to", "cc", "bcc", "subject", "body"] as const) if (typeof value[field] === "string") out[field] = value[field];
  if (typeof value.html === "string" && value.html !== "") out.html = value.html;
  if (Array.isArray(value.files)) out.files = value.files.filter((f): f is string => typeof f === "string");
  return out;
}

// Blank means nothing at all was written: Cc, Bcc and an attachment alone are worth keeping.
export const isBlankDraft = (d: Pick<LocalDraft, "to" | "cc" | "bcc" | "subject" | "body" | "files">) =>
  [d.to, d.cc, d.bcc, d.subject, d.body].every((t) => t.trim() === "") && d.files.length === 0;

// Written on every change, inside the change handler, so a reload or a killed page keeps the text.
export function writeLocalDraft(key: string, draft: LocalDraft): void {
  // Only the record itself goes: the mailbox draft id and the images stay with the key.
  if (isBlankDraft(draft)) return draftStore.removeOne(key);
  const { html, ...rest } = draft;
  draftStore.set(key, html ? { ...rest, html } : rest);
}

// A pop-out window's key: the draft key, or a fresh one for a new message, in letters, digits, "_" and "-".
export function popOutKey(draftKey: string | undefined, now: number): string {
  const raw = !draftKey || draftKey === "new" ? `new-${now}` : draftKey;
  return raw.replace(/[^A-Za-z0-9_-]/g, "_");
}
