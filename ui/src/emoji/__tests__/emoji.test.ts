import { beforeEach, describe, expect, it } from "vitest";

import { emoticonCheck, groupReactions, pushRecent, readRecent } from "../emoji";

describe("emoticon check", () => {
  it.each([
    ["Labas :),", 9, "typed", "Labas 🙂,", 9],
    ["x:) ", 4, "typed", null, 0],
    [":)", 2, "typed", null, 0],
    ["ok <3", 5, "enter", "ok ❤️", 5],
    ["ok :-|", 6, "enter", "ok 😐", 5],
    ["a\u00a0(y)!", 6, "typed", "a\u00a0👍!", 5],
    ["hmm :/ ", 7, "typed", "hmm 😕 ", 7],
  ])("%j at %i (%s)", (text, caret, mode, out, newCaret) => {
    const edit = emoticonCheck(text, caret, mode as "typed" | "enter");
    if (out === null) return expect(edit).toBeNull();
    expect(edit?.text).toBe(out);
    expect(edit?.caret).toBe(newCaret);
    expect(edit?.undo).toEqual({ text, caret, newCaret });
  });
});

describe("recent emoji", () => {
  beforeEach(() => localStorage.clear());
  it("keeps the newest 12, each once", () => {
    const all = "😀 😃 😄 😁 😆 😅 😂 🤣 🙂 😉 😊 😇 🥰".split(" ");
    for (const e of all) pushRecent(e);
    pushRecent("🥰");
    const recent = readRecent();
    expect(recent.length).toBe(12);
    expect(recent[0]).toBe("🥰");
    expect(recent).not.toContain("😀");
  });
});

it("groups reactions by emoji in order of appearance", () => {
  const groups = groupReactions([
    { emoji: "👍", who: "Ona", mine: false },
    { emoji: "🎉", who: "Tu", mine: true },
    { emoji: "👍", who: "Rita", mine: false },
  ]);
  expect(groups).toEqual([
    { emoji: "👍", names: ["Ona", "Rita"], mine: false },
    { emoji: "🎉", names: ["Tu"], mine: true },
  ]);
});
