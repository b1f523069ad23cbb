// The re-assignable mail shortcuts, the fixed ones, and the text form of a key combination ("Mod+k").
import { isMacLike } from "../i18n";

export interface ShortcutAction {
  id: string;
  name: string;
  keys: string[];
}

export const shortcutActions: ShortcutAction[] = [
  { id: "palette", name: "Komandų paletė", keys: ["Mod+k"] },
  { id: "next", name: "Kitas laiškas", keys: ["j", "ArrowDown"] },
  { id: "prev", name: "Ankstesnis laiškas", keys: ["k", "ArrowUp"] },
  { id: "reply", name: "Atsakyti", keys: ["r"] },
  { id: "replyAll", name: "Atsakyti visiems", keys: ["a"] },
  { id: "forward", name: "Persiųsti", keys: ["f"] },
  { id: "archive", name: "Archyvuoti", keys: ["e"] },
  { id: "trash", name: "Ištrinti", keys: ["#", "Delete"] },
  { id: "star", name: "Vėliavėlė", keys: ["s"] },
  { id: "select", name: "Pažymėti laišką (masiniams veiksmams)", keys: ["x"] },
  { id: "unread", name: "Pažymėti neperskaitytu", keys: ["u"] },
  { id: "snooze", name: "Atidėti laišką", keys: ["b"] },
  { id: "labels", name: "Žymos", keys: ["l"] },
  { id: "compose", name: "Naujas laiškas", keys: ["c"] },
  { id: "search", name: "Paieška", keys: ["/"] },
  { id: "sync", name: "Sinchronizuoti", keys: ["g"] },
  { id: "help", name: "Trumpinių sąrašas", keys: ["?"] },
];

export const fixedShortcuts: { combo: string; name: string }[] = [
  { combo: "Mod+Enter", name: "Siųsti laišką" },
  { combo: "Mod+,", name: "Nustatymai" },
  { combo: "Mod+1", name: "Paštas" },
  { combo: "Mod+2", name: "Kalendorius" },
  { combo: "Escape", name: "Uždaryti / atšaukti" },
];

const systemCombos = ["Mod+c", "Mod+v", "Mod+x", "Mod+z", "Mod+a", "Mod+q", "Mod+w", "Tab", "Shift+Tab"];

const keyNames: Record<string, string> = {
  ArrowDown: "↓",
  ArrowUp: "↑",
  ArrowLeft: "←",
  ArrowRight: "→",
  Enter: "↵",
  Escape: "Esc",
  Backspace: "⌫",
  Space: "Space",
  Tab: "Tab",
};

export type ShortcutMap = Record<string, string[]>;

export function shortcutMap(user: Record<string, string[]> | null | undefined): ShortcutMap {
  return Object.fromEntries(shortcutActions.map((a) => [a.id, user?.[a.id] ?? a.keys]));
}

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const modifierKeys = new Set(["Meta", "Control", "Alt", "Shift", "CapsLock", "Dead", "Unidentified"]);

// The physical key, for layouts whose characters would hide it (Alt on some layouts, Cyrillic, the Lithuanian digit row).
function physicalKey(code: string): string | null {
  const match = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  return match ? (match[1] ?? match[2]).toLowerCase() : null;
}

function isLetter(key: string): boolean {
  return key.length === 1 && /\p{L}/u.test(key);
}

export function comboFromEvent(e: KeyPress): string | null {
  if (modifierKeys.has(e.key)) return null;
  let key = e.key === " " ? "Space" : isLetter(e.key) ? e.key.toLowerCase() : e.key;
  const nonAscii = key.length === 1 && key.charCodeAt(0) > 127;
  if (e.altKey || nonAscii) key = physicalKey(e.code) ?? key;
  const parts: string[] = [];
  if (e.ctrlKey || e.metaKey) parts.push("Mod");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey && (isLetter(key) || /^[0-9]$/.test(key) || key.length > 1)) parts.push("Shift");
  parts.push(key);
  return parts.join("+");
}

export function actionForCombo(combo: string, map: ShortcutMap): string | null {
  return shortcutActions.find((a) => map[a.id]?.includes(combo))?.id ?? null;
}

export function formatCombo(combo: string, mac: boolean = isMacLike): string {
  let key: string;
  let modifiers: string[];
  if (combo.length > 1 && combo.endsWith("++")) {
    key = "+";
    modifiers = combo.slice(0, -2).split("+").filter(Boolean);
  } else {
    const at = combo.lastIndexOf("+");
    key = at <= 0 ? combo : combo.slice(at + 1);
    modifiers = at <= 0 ? [] : combo.slice(0, at).split("+");
  }
  const signs: Record<string, string> = mac ? { Mod: "⌘", Alt: "⌥", Shift: "⇧" } : { Mod: "Ctrl", Alt: "Alt", Shift: "Shift" };
  const shown = keyNames[key] ?? (modifiers.length > 0 ? key.toUpperCase() : key);
  return [...modifiers.map((m) => signs[m] ?? m), shown].join(mac ? "" : "+");
}

export function formatCombos(combos: string[], mac: boolean = isMacLike): string {
  return combos.map((c) => formatCombo(c, mac)).join(" / ");
}

export function reservedComboLabel(combo: string): string | null {
  const fixed = fixedShortcuts.find((f) => f.combo === combo);
  if (fixed) return fixed.name;
  return systemCombos.includes(combo) ? "Sistemos trumpinys" : null;
}
