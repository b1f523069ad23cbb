// The words of a body that the core's dictionaries check, and the user's own dictionary.
import { readJson, writeJson } from "../core/prefs";

export const maxWords = 3000;
export const checkDelayMs = 450;
const ownKey = "bq-spell-words";

const word = /\p{L}(?:[\p{L}\p{M}'’-]*\p{L})?/gu;

export function ownWords(): Set<string> {
  const list = readJson<unknown>(ownKey);
  return new Set(Array.isArray(list) ? list.filter((w): w is string => typeof w === "string") : []);
}

export function addOwnWord(w: string): void {
  const words = ownWords();
  words.add(w.toLowerCase());
  writeJson(ownKey, [...words]);
}

export function wordsToCheck(text: string, own: ReadonlySet<string>): string[] {
  const cleaned = text
    .replace(/\[📷 [^\]]*\]/gu, " ")
    .replace(/(?:https?:\/\/|www\.)\S+/g, " ")
    .replace(/\S*@\S*/g, " ");
  const seen = new Set<string>();
  for (const m of cleaned.matchAll(word)) if (!own.has(m[0].toLowerCase())) seen.add(m[0]);
  return [...seen].slice(0, maxWords);
}

export interface Occurrence {
  node: Text;
  start: number;
  end: number;
}

// Every occurrence of an unknown word, except the one ending at a collapsed caret.
export function occurrences(root: Element, bad: ReadonlySet<string>, caret: { node: Node; offset: number } | null): Occurrence[] {
  const out: Occurrence[] = [];
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  while (walker.nextNode()) {
    const node = walker.currentNode as Text;
    for (const m of (node.nodeValue ?? "").matchAll(word)) {
      if (!bad.has(m[0])) continue;
      const end = m.index + m[0].length;
      if (caret && caret.node === node && caret.offset === end) continue;
      out.push({ node, start: m.index, end });
    }
  }
  return out;
}

// The differing middle of a word and its suggestion, so only that part is replaced.
export function differingMiddle(w: string, s: string): { prefix: number; suffix: number } {
  let prefix = 0;
  while (prefix < w.length - 1 && prefix < s.length && w[prefix] === s[prefix]) prefix++;
  let suffix = 0;
  while (suffix < w.length - prefix - 1 && suffix < s.length - prefix && w[w.length - 1 - suffix] === s[s.length - 1 - suffix]) suffix++;
  return { prefix, suffix };
}

export const wordPattern = word;
