// Emoji sets, the recent row, the emoticon replacement and reaction grouping.
import { readJson, writeJson } from "../core/prefs";

export const emojiGroups: { name: string; emoji: string[] }[] = [
  { name: "Veidukai", emoji: "😀 😃 😄 😁 😆 😅 😂 🤣 🙂 😉 😊 😇 🥰 😍 😘 😋 😎 🤩 🤗 🤔 😐 🙄 😏 😬 😌 😴 😷 😮 😳 🥺 😢 😭 😤 😡 🤯 😱".split(" ") },
  { name: "Gestai", emoji: "👍 👎 👌 ✌️ 🤞 🤝 🙏 👏 🙌 👋 💪 👀 🤷 🤦 👉 ☝️".split(" ") },
  {
    name: "Simboliai",
    emoji: "❤️ 🧡 💛 💚 💙 💜 🖤 💔 ✅ ❌ ⚠️ ❗ ❓ 💯 🔥 ✨ ⭐ 🎉 🎁 🎂 ☕ 🍕 🚀 💡 📌 📎 📅 ⏰ 📞 💼 📈 💰 🏠 ☀️ ❄️ 🇱🇹".split(" "),
  },
];

export const reactionEmoji = "👍 ❤️ 😂 😮 😢 🙏 🎉 🔥 👏 ✅ 👀 💯".split(" ");

const recentKey = "bq-emoji-recent";
const recentCap = 12;

export function readRecent(): string[] {
  const list = readJson<unknown>(recentKey);
  return Array.isArray(list) ? list.filter((e): e is string => typeof e === "string").slice(0, recentCap) : [];
}

export function pushRecent(emoji: string, list: string[] = readRecent()): string[] {
  const next = [emoji, ...list.filter((e) => e !== emoji)].slice(0, recentCap);
  writeJson(recentKey, next);
  return next;
}

const table: [string[], string][] = [
  [[":-)", ":)", "=)"], "🙂"],
  [[":-D", ":D", "=D"], "😃"],
  [["xD", "XD"], "😆"],
  [[";-)", ";)"], "😉"],
  [[":-(", ":("], "🙁"],
  [[":'(", ":'-("], "😢"],
  [[":-P", ":P", ":-p", ":p"], "😛"],
  [[":-O", ":O", ":-o", ":o"], "😮"],
  [[":-*", ":*"], "😘"],
  [[":-/", ":/"], "😕"],
  [["B-)", "8-)"], "😎"],
  [["<3"], "❤️"],
  [["</3"], "💔"],
  [["(y)", "(Y)", ":+1:"], "👍"],
  [["(n)", "(N)", ":-1:"], "👎"],
  [["^_^", "^^"], "😊"],
  [["o/"], "👋"],
  [[":-|", ":|"], "😐"],
];
export const emoticons = new Map(table.flatMap(([faces, emoji]) => faces.map((f) => [f, emoji] as const)));

export interface EmoticonEdit {
  text: string;
  caret: number;
  // The replaced word's span in the old text, and its emoji.
  from: number;
  to: number;
  emoji: string;
  undo: { text: string; caret: number; newCaret: number };
}

const trigger = /[\s.,!?\u00a0]/;

// Mode "typed": a character was just typed before the caret; mode "enter": a line break is about to go in.
export function emoticonCheck(text: string, caret: number, mode: "typed" | "enter"): EmoticonEdit | null {
  let end = caret;
  if (mode === "typed") {
    if (caret < 2 || !trigger.test(text[caret - 1])) return null;
    end = caret - 1;
  }
  const before = text.slice(0, end);
  const start = Math.max(before.lastIndexOf(" "), before.lastIndexOf("\u00a0"), before.lastIndexOf("\n"), before.lastIndexOf("\t")) + 1;
  const emoji = emoticons.get(before.slice(start));
  if (!emoji) return null;
  const next = text.slice(0, start) + emoji + text.slice(end);
  const newCaret = caret + emoji.length - (end - start);
  return { text: next, caret: newCaret, from: start, to: end, emoji, undo: { text, caret, newCaret } };
}

export interface ReactionLike {
  emoji: string;
  who: string;
  mine: boolean;
}

export interface ReactionGroup {
  emoji: string;
  names: string[];
  mine: boolean;
}

export function groupReactions(reactions: ReactionLike[]): ReactionGroup[] {
  const groups = new Map<string, ReactionGroup>();
  for (const r of reactions) {
    const g = groups.get(r.emoji) ?? { emoji: r.emoji, names: [], mine: false };
    g.names.push(r.who);
    g.mine ||= r.mine;
    groups.set(r.emoji, g);
  }
  return [...groups.values()];
}
