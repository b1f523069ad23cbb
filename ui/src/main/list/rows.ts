// Pure pieces of the thread list: date groups, snippets, and the window's items.
import type { UnifiedThreadRow } from "../../api";
import { localeTag } from "../../core/i18n";

export function dateGroup(t: number, now: Date = new Date(), locale: string = localeTag): string {
  // Local midnights by the calendar: a day the clocks change on is 23 or 25 hours long.
  const midnight = (days: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + days).getTime();
  if (t >= midnight(0)) return "Šiandien";
  if (t >= midnight(-1)) return "Vakar";
  const monday = -((now.getDay() + 6) % 7);
  if (t >= midnight(monday)) return "Ši savaitė";
  if (t >= midnight(monday - 7)) return "Praėjusi savaitė";
  const when = new Date(t);
  if (when.getFullYear() === now.getFullYear() && when.getMonth() === now.getMonth()) return "Šis mėnuo";
  const text = monthFormat(locale, when.getFullYear() !== now.getFullYear()).format(when);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

const monthFormats = new Map<string, Intl.DateTimeFormat>();
function monthFormat(locale: string, withYear: boolean): Intl.DateTimeFormat {
  const key = `${locale}|${withYear}`;
  let format = monthFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, withYear ? { month: "long", year: "numeric" } : { month: "long" });
    monthFormats.set(key, format);
  }
  return format;
}

const invisible = /[\s\u00a0\u034f\u00ad\u200b-\u200d\u2060\ufeff\ufffc]+/g;

export function cleanSnippet(text: string): string {
  return text.replace(invisible, " ").trim();
}

// The heights rows take, for the window's first guess: a guess that is off moves every row below it
// once the row is measured, and a window that holds fewer or more rows than it drew renders again.
// The snippet under a row takes up to two lines (one when compact) of about 7.3 px per character.
export const itemHeights = { header: 24, full: 51, compact: 49, comfortable: 57, line: 20 };
const snippetCharPx = 7.3;
// The row's padding, its avatar box and the gap beside it.
export const rowChromePx = 64;

export interface ListLayout {
  full: boolean;
  compact: boolean;
  snippet: boolean;
  // The list's inner width in pixels, 0 before it is known.
  width: number;
}

export function estimateItem(item: ListItem, layout: ListLayout): number {
  if (item.kind === "header") return itemHeights.header;
  if (layout.full) return itemHeights.full;
  const base = layout.compact ? itemHeights.compact : itemHeights.comfortable;
  const chars = layout.snippet ? item.row.snippet.length : 0;
  if (chars === 0) return base;
  const most = layout.compact ? 1 : 2;
  const perLine = Math.max(1, layout.width - rowChromePx) / snippetCharPx;
  const lines = layout.width > 0 ? Math.min(most, Math.ceil(chars / perLine)) : most;
  return base + lines * itemHeights.line;
}

export type ListItem =
  | { kind: "header"; key: string; label: string }
  | { kind: "row"; key: string; row: UnifiedThreadRow; index: number; group: string | null };

// Rows with a header item before each date group; `index` is the row's place among the rows, `group` its
// group's name (null without headers).
export function listItems(rows: UnifiedThreadRow[], headers: boolean, now: Date = new Date()): ListItem[] {
  const items: ListItem[] = [];
  pushItems(items, rows, 0, headers, now, null);
  return items;
}

// Adds the items of rows[from..] after a group labelled `last`; answers the last row's group.
function pushItems(items: ListItem[], rows: UnifiedThreadRow[], from: number, headers: boolean, now: Date, last: string | null): string | null {
  // Rows come newest first, so one group spans many rows: ask once per local day.
  let dayStart = Infinity;
  let dayEnd = -Infinity;
  let dayLabel = "";
  for (let index = from; index < rows.length; index++) {
    const row = rows[index];
    if (headers) {
      if (row.internal_date < dayStart || row.internal_date >= dayEnd) {
        const d = new Date(row.internal_date);
        dayStart = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
        dayEnd = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1).getTime();
        dayLabel = dateGroup(row.internal_date, now);
      }
      const label = dayLabel;
      if (label !== last) items.push({ kind: "header", key: `h:${label}:${index}`, label });
      last = label;
    }
    items.push({ kind: "row", key: row.thread_id, row, index, group: last });
  }
  return last;
}

// The items of `rows` with what they were built from, so an older page appended needs only its own items.
export interface BuiltItems {
  items: ListItem[];
  rows: UnifiedThreadRow[];
  headers: boolean;
  day: number;
  last: string | null;
}

const startOfDay = (now: Date) => new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();

// `listItems(rows, headers, now)`, reusing `prev` when rows only grew at the end on the same local day
// (the day decides the group names).
export function extendItems(prev: BuiltItems | null, rows: UnifiedThreadRow[], headers: boolean, now: Date = new Date()): BuiltItems {
  const day = startOfDay(now);
  const grown = prev !== null && prev.headers === headers && prev.day === day && rows.length >= prev.rows.length && prev.rows.every((row, i) => rows[i] === row);
  if (grown && rows.length === prev.rows.length) return prev;
  const items = grown ? prev.items.slice() : [];
  const last = pushItems(items, rows, grown ? prev.rows.length : 0, headers, now, grown ? prev.last : null);
  return { items, rows, headers, day, last };
}

// Shift ranges run in visible order from the anchor to the clicked row, both included.
export function rangeIds(rows: UnifiedThreadRow[], anchor: string, clicked: string): string[] {
  const a = rows.findIndex((r) => r.thread_id === anchor);
  const b = rows.findIndex((r) => r.thread_id === clicked);
  if (a < 0 || b < 0) return [clicked];
  const [from, to] = a < b ? [a, b] : [b, a];
  return rows.slice(from, to + 1).map((r) => r.thread_id);
}
