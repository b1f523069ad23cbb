import { describe, expect, test } from "vitest";

import { maxSnoozeMinutes, placement, relativeTime, snoozeEntries } from "../entries";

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
    const list = snoozeEntries(minutes(m), now);
    expect(list.map((e) => [e.label, e.minutes])).toEqual(entries);
    expect(Math.max(...list.map((e) => e.minutes))).toBeLessThanOrEqual(maxSnoozeMinutes);
  });

  test.each([
    [12, "Po 12 min.", false],
    [0.2, "Prasideda dabar", false],
    [-2, "Prasidėjo prieš 2 min.", true],
  ])("relative time at %s min", (m, text, started) => expect(relativeTime(minutes(m), now)).toEqual({ text, started }));

  test("the window sits in the work area's bottom-right corner, in physical pixels", () => {
    expect(placement({ x: 0, y: 0, width: 3840, height: 2100, scale: 2 }, 170)).toEqual({ x: 3840 - 392 * 2, y: 2100 - 182 * 2 });
  });
});
