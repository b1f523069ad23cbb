// The window's one contacts list for suggestions: fresh for 5 minutes, one load at a time.
import { api, type ContactRow } from "../api";

const freshMs = 300_000;
let cached: { at: number; list: ContactRow[] } | null = null;
let pending: Promise<ContactRow[]> | null = null;

export function loadContacts(now: number = Date.now()): Promise<ContactRow[]> {
  if (cached && now - cached.at < freshMs) return Promise.resolve(cached.list);
  pending ??= api.listContacts().then(
    (list) => {
      cached = { at: Date.now(), list };
      pending = null;
      return list;
    },
    () => {
      pending = null;
      return cached?.list ?? [];
    },
  );
  return pending;
}

export function cachedContacts(): ContactRow[] | null {
  return cached?.list ?? null;
}

export function resetContacts(): void {
  cached = null;
  pending = null;
}
