import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";

import { createTranslator } from "../../core/i18n/translator";
import { maxSnoozeMinutes, placement, relativeTime, snoozeEntries } from "../entries";

const localeFile = (code: string) =>
  new Map(Object.entries(JSON.parse(readFileSync(join(__dirname, "../../../public/locales", `${code}.json`), "utf8")) as Record<string, string>));
const lt = createTranslator({ active: false, localeMap: new Map(), macLike: false });
const en = createTranslator({ active: true, localeMap: new Map(), macLike: false });
const de = createTranslator({ active: true, localeMap: localeFile("de"), macLike: false });

const now = 1_700_000_000_000;
const minutes = (m: number) => now + m * 60_000;

describe("the snooze menu", () => {
  test.each([
    [12, [["5 min. prieš pradžią", 7], ["1 min. prieš pradžią", 11], ["Prasidedant", 12]]],
    [-2, [["Po 5 min.", 5], ["Po 10 min.", 10], ["Po 15 min.", 15]]],
    [0.5, [["Po 5 min.", 5], ["Po 10 min.", 10], ["Po 15 min.", 15]]],
    [124, [["5 min. prieš pradžią", 119]]],
    [1440, [["Po 5 min.", 5], ["Po 10 min.", 10], ["Po 15 min.", 15]]],
  ])("%s min ahead", (m, entries) => {
    const list = snoozeEntries(minutes(m), now, lt);
    expect(list.map((e) => [e.label, e.minutes])).toEqual(entries);
    expect(Math.max(...list.map((e) => e.minutes))).toBeLessThanOrEqual(maxSnoozeMinutes);
  });

  test.each([
    [12, "Po 12 min.", false],
    [0.2, "Prasideda dabar", false],
    [-2, "Prasidėjo prieš 2 min.", true],
  ])("relative time at %s min", (m, text, started) => expect(relativeTime(minutes(m), now, lt)).toEqual({ text, started }));

  // The native menu and the badge show what these give, so they come translated, the number filled in last.
  test.each([
    [en, 12, "In 12 min", ["5 min before start", "1 min before start", "When it starts"]],
    [de, 12, "In 12 Min.", ["5 Min. vor Beginn", "1 Min. vor Beginn", "Bei Beginn"]],
    [en, -2, "Started 2 min ago", ["In 5 min", "In 10 min", "In 15 min"]],
    [de, -2, "Vor 2 Min. begonnen", ["In 5 Min.", "In 10 Min.", "In 15 Min."]],
    [de, 0.2, "Beginnt jetzt", ["In 5 Min.", "In 10 Min.", "In 15 Min."]],
  ])("%#: in another language at %s min", (texts, m, badge, menu) => {
    expect(relativeTime(minutes(m), now, texts).text).toBe(badge);
    expect(snoozeEntries(minutes(m), now, texts).map((e) => e.label)).toEqual(menu);
  });

  test("the window sits in the work area's bottom-right corner, in physical pixels", () => {
    expect(placement({ x: 0, y: 0, width: 3840, height: 2100, scale: 2 }, 170)).toEqual({ x: 3840 - 392 * 2, y: 2100 - 182 * 2 });
  });
});
