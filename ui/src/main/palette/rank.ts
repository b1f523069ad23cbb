// Filtering and ranking of palette entries: pure, so it runs per keystroke over thousands of entries.
import { fold } from "../../core/fold";

export interface PaletteEntry {
  id: string;
  group: string;
  label: string;
  raw?: boolean;
  sub?: string;
  words?: string;
  keys?: string;
  icon?: string;
  onlySearch?: boolean;
  run: () => void;
}

export type Translate = (text: string) => string;

export const tokensOf = (query: string) => fold(query).split(/\s+/).filter(Boolean);

const shownLabel = (e: PaletteEntry, t: Translate) => (e.raw ? e.label : t(e.label));

function foldedScore(text: string, token: string): number {
  if (text.startsWith(token)) return 0;
  const starts = /[\s(„"-]/;
  for (let i = text.indexOf(token); i > 0; i = text.indexOf(token, i + 1)) if (starts.test(text[i - 1])) return 1;
  return 2;
}

// 0: the shown label begins with the token; 1: a word of it does; 2: elsewhere.
export function scoreOf(label: string, token: string): number {
  return foldedScore(fold(label), token);
}

export interface RankedGroup {
  group: string;
  entries: PaletteEntry[];
}

// The literal ranking: folds every haystack on every call. `rankPrepared` gives the same groups per
// keystroke from haystacks folded once; the oracle test holds the two together.
export function rankEntries(entries: PaletteEntry[], query: string, t: Translate): RankedGroup[] {
  const tokens = tokensOf(query);
  const groups = new Map<string, { best: number; order: number; items: { e: PaletteEntry; score: number; at: number }[] }>();
  entries.forEach((e, at) => {
    let score = 0;
    if (tokens.length === 0) {
      if (e.onlySearch) return;
    } else {
      const label = shownLabel(e, t);
      const hay = fold([label, e.label, e.sub ?? "", e.words ?? "", t(e.group)].join(" "));
      if (!tokens.every((token) => hay.includes(token))) return;
      score = scoreOf(label, tokens[0]);
    }
    const g = groups.get(e.group) ?? { best: 3, order: groups.size, items: [] };
    g.best = Math.min(g.best, score);
    g.items.push({ e, score, at });
    groups.set(e.group, g);
  });
  const limit = tokens.length > 0 ? 8 : 50;
  return [...groups.entries()]
    .sort(([, a], [, b]) => (tokens.length > 0 ? a.best - b.best : 0) || a.order - b.order)
    .map(([group, g]) => ({
      group,
      entries: g.items
        .sort((a, b) => a.score - b.score || a.at - b.at)
        .slice(0, limit)
        .map((x) => x.e),
    }));
}

// An entry with its haystack and shown label folded once, when the entries change.
export interface PreparedEntry {
  e: PaletteEntry;
  hay: string;
  label: string;
}

export function prepareEntries(entries: PaletteEntry[], t: Translate): PreparedEntry[] {
  return entries.map((e) => {
    const label = shownLabel(e, t);
    return { e, hay: fold([label, e.label, e.sub ?? "", e.words ?? "", t(e.group)].join(" ")), label: fold(label) };
  });
}

// Entries arrive in order, so a stable sort by score is one bucket per score, each cut at the limit.
export function rankPrepared(prepared: PreparedEntry[], query: string): RankedGroup[] {
  const tokens = tokensOf(query);
  const limit = tokens.length > 0 ? 8 : 50;
  const groups = new Map<string, { best: number; order: number; buckets: PaletteEntry[][] }>();
  for (const p of prepared) {
    let score = 0;
    if (tokens.length === 0) {
      if (p.e.onlySearch) continue;
    } else {
      if (!tokens.every((token) => p.hay.includes(token))) continue;
      score = foldedScore(p.label, tokens[0]);
    }
    let g = groups.get(p.e.group);
    if (!g) {
      g = { best: 3, order: groups.size, buckets: [[], [], []] };
      groups.set(p.e.group, g);
    }
    g.best = Math.min(g.best, score);
    if (g.buckets[score].length < limit) g.buckets[score].push(p.e);
  }
  return [...groups.entries()]
    .sort(([, a], [, b]) => (tokens.length > 0 ? a.best - b.best : 0) || a.order - b.order)
    .map(([group, g]) => ({ group, entries: g.buckets.flat().slice(0, limit) }));
}

// The folded text an object is searched by, made once per object: rows and contacts are searched on
// every keystroke, and a changed row is a new object.
const searchKeys = new WeakMap<object, string>();
export function searchKeyOf(owner: object, text: () => string): string {
  let key = searchKeys.get(owner);
  if (key === undefined) {
    key = fold(text());
    searchKeys.set(owner, key);
  }
  return key;
}

// Dynamic entries only from two folded characters on.
export const dynamicAllowed = (query: string) => fold(query.trim()).length >= 2;
