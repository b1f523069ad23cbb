// The window's one contacts list for suggestions: fresh for 5 minutes, one load at a time.
import { api, type ContactRow } from "../api";

const freshMs = 300_000;
let cached: { at: number; list: ContactRow[] } | null = null;
let pending: Promise<ContactRow[]> | null = null;
// Bumped on every account change: a load asked for the previous account must not fill the cache.
let generation = 0;

export function loadContacts(now: number = Date.now()): Promise<ContactRow[]> {
  if (cached && now - cached.at < freshMs) return Promise.resolve(cached.list);
  const asked = generation;
  const current = () => asked === generation;
  pending ??= api.listContacts().then(
    (list) => {
      if (!current()) return [];
      cached = { at: Date.now(), list };
      pending = null;
      return list;
    },
    () => {
      if (!current()) return [];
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
  generation++;
  cached = null;
  pending = null;
}
