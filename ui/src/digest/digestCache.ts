// The overview's 15-minute cache per period, and the texts its copy buttons write.
import type { AmountRow, DigestView } from "../api";

export const digestFreshMs = 900_000;

export interface DigestCache {
  fresh(days: number, now: number): DigestView | null;
  put(days: number, at: number, view: DigestView): void;
}

export function createDigestCache(): DigestCache {
  const entries = new Map<number, { at: number; view: DigestView }>();
  return {
    fresh: (days, now) => {
      const hit = entries.get(days);
      return hit && now - hit.at < digestFreshMs ? hit.view : null;
    },
    put: (days, at, view) => void entries.set(days, { at, view }),
  };
}

// Module level: it outlives the dialog, and a late answer still fills it.
export const digestCache = createDigestCache();

export const devTasksText = (rows: AmountRow[]) => rows.map((r, i) => `${i + 1}. ${r.text}`).join("\n");
export const billingText = (rows: AmountRow[]) => rows.map((r) => (r.amount ? `${r.text} – ${r.amount}` : r.text)).join("\n");

export const nothingImportant = (v: DigestView) => v.answered.length + v.open.length + v.dev_tasks.length + v.billing.length === 0;
