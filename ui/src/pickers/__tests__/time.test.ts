import { describe, expect, it } from "vitest";

import { translate } from "../../core/i18n";
import { currentEntry, customStart, parseTyped, timeEntries } from "../time";

describe("typed times", () => {
  it.each([
    ["7p", "19:00"],
    ["12a", "00:00"],
    ["1230", "12:30"],
    ["7:05 PM", "19:05"],
    ["9.15", "09:15"],
    ["12pm", "12:00"],
    ["25", null],
    ["10:75", null],
    ["abc", null],
  ])("%s → %s", (text, value) => expect(parseTyped(text)).toBe(value));
});

describe("time lists", () => {
  it("holds the 96 quarters of a day without a start", () => {
    const list = timeEntries();
    expect(list.length).toBe(96);
    expect([list[0].value, list[95].value]).toEqual(["00:00", "23:45"]);
  });
  it("wraps past midnight from 23:00 with durations", () => {
    const list = timeEntries("23:00");
    const hours = (n: number) => translate("{0} val.").replace("{0}", String(n));
    const mins = (n: number) => `${n} ${translate("min.")}`;
    expect(list[0]).toMatchObject({ value: "23:15", duration: mins(15) });
    const midnight = list.find((e) => e.value === "00:00")!;
    expect(midnight.duration).toBe(hours(1));
    expect(list[95]).toMatchObject({ value: "23:00", duration: hours(24) });
    expect(currentEntry(list, "23:00", "23:00")).toBe(list[95]);
    expect(currentEntry(list, "00:30", "23:00")?.duration).toBe(`${hours(1)} ${mins(30)}`);
  });
});

describe("custom moment", () => {
  it.each([
    [new Date(2026, 4, 5, 14, 40), new Date(2026, 4, 5, 16, 0)],
    [new Date(2026, 4, 5, 23, 10), new Date(2026, 4, 6, 0, 0)],
    // Vilnius moves its clocks forward at 03:00 on 29 March 2026.
    [new Date(2026, 2, 29, 1, 40), new Date(2026, 2, 29, 4, 0)],
  ])("from %s", (now, start) => expect(customStart(now).getTime()).toBe(start.getTime()));
});
