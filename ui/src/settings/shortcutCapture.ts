// What one key press does while a shortcut waits for its new combination.
import { comboFromEvent, reservedComboLabel, shortcutActions, type KeyPress, type ShortcutMap } from "../core/shortcuts";

export type CaptureResult =
  | { kind: "cancel" }
  | { kind: "wait" }
  | { kind: "reserved"; combo: string; reason: string }
  | { kind: "bound"; map: ShortcutMap; combo: string; stolenFrom: string | null };

export function captureKey(id: string, e: KeyPress, map: ShortcutMap): CaptureResult {
  if (e.key === "Escape") return { kind: "cancel" };
  const combo = comboFromEvent(e);
  if (!combo) return { kind: "wait" };
  const reason = reservedComboLabel(combo);
  if (reason) return { kind: "reserved", combo, reason };
  const owner = Object.keys(map).find((other) => other !== id && map[other].includes(combo)) ?? null;
  const next: ShortcutMap = { ...map, [id]: [combo] };
  if (owner) next[owner] = map[owner].filter((c) => c !== combo);
  return { kind: "bound", map: next, combo, stolenFrom: owner };
}

const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

// Only lists that differ from the defaults are stored.
export function storedOverrides(map: Partial<ShortcutMap>): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const a of shortcutActions) {
    const list = map[a.id];
    if (list && !sameList(list, a.keys)) out[a.id] = list;
  }
  return out;
}
