import { describe, expect, it } from "vitest";

import { actionForCombo, comboFromEvent, formatCombo, formatCombos, reservedComboLabel, shortcutMap, type KeyPress } from "..";

const press = (key: string, code: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("comboFromEvent", () => {
  it.each([
    [press("k", "KeyK", { ctrlKey: true }), "Mod+k"],
    [press("k", "KeyK", { metaKey: true }), "Mod+k"],
    [press("#", "Digit3", { shiftKey: true }), "#"],
    [press("?", "Slash", { shiftKey: true }), "?"],
    [press("Í", "KeyS", { altKey: true, shiftKey: true }), "Alt+Shift+s"],
    [press("S", "KeyS", { shiftKey: true }), "Shift+s"],
    [press("Tab", "Tab", { shiftKey: true }), "Shift+Tab"],
    [press(" ", "Space"), "Space"],
    [press("ArrowDown", "ArrowDown"), "ArrowDown"],
    [press("л", "KeyK"), "k"],
    [press("Л", "KeyK", { shiftKey: true }), "Shift+k"],
    [press("ą", "Digit1"), "1"],
    [press("ü", "BracketLeft"), "ü"],
  ])("%j → %s", (event, combo) => expect(comboFromEvent(event)).toBe(combo));

  it.each(["Shift", "Control", "Meta", "Alt", "CapsLock", "Dead", "Unidentified"])("a bare %s gives none", (key) =>
    expect(comboFromEvent(press(key, key))).toBeNull(),
  );
});

describe("actionForCombo", () => {
  it("takes user keys where given and defaults elsewhere", () => {
    const map = shortcutMap({ archive: ["e", "y"] });
    expect(actionForCombo("y", map)).toBe("archive");
    expect(actionForCombo("#", map)).toBe("trash");
    expect(actionForCombo("Mod+k", map)).toBe("palette");
    expect(actionForCombo("z", map)).toBeNull();
  });
});

describe("formatCombo", () => {
  it.each([
    ["Mod+k", false, "Ctrl+K"],
    ["Mod+k", true, "⌘K"],
    ["Alt+Shift+s", true, "⌥⇧S"],
    ["Mod++", false, "Ctrl++"],
    ["+", false, "+"],
    ["ArrowDown", false, "↓"],
    ["Mod+Enter", false, "Ctrl+↵"],
    ["j", false, "j"],
  ])("%s (mac %s) → %s", (combo, mac, shown) => expect(formatCombo(combo, mac)).toBe(shown));

  it("joins a list with slashes", () => expect(formatCombos(["j", "ArrowDown"], false)).toBe("j / ↓"));
});

describe("reservedComboLabel", () => {
  it.each([
    ["Mod+w", "Sistemos trumpinys"],
    ["Shift+Tab", "Sistemos trumpinys"],
    ["Mod+1", "Paštas"],
    ["j", null],
  ])("%s → %s", (combo, label) => expect(reservedComboLabel(combo)).toBe(label));
});
