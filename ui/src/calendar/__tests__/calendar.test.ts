import { describe, expect, test } from "vitest";

import { attendeeRows, deletePlan, notifyBox } from "../cardRules";
import { reduceCategories } from "../categories";
import { addDays, buildEvent, defaultStart, missingParticipants, moveStart, openFields } from "../editorLogic";
import { eventColor, isShown } from "../eventColor";
import { classifyCalendarFailure as classify, readCalendarFailure as readFailure } from "../../core/failures";
import { layoutColumns } from "../layoutColumns";
import { meetingLink } from "../meetingLink";
import { putToday } from "../loader";
import { blockOf, cardPlace, overlapsDay, phoneNewStart, slotsToTimes, swipeDirection, viewRange, viewTitle } from "../range";
import { nearestCalendarColor } from "../../core/palettes";
import { calendarEvent } from "../../testing/calendarEvent";

const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const ev = calendarEvent;

describe("ranges and titles", () => {
  test("a month starting on a Monday starts on that day and shows 42 days", () => {
    const r = viewRange("month", new Date(2026, 5, 17));
    expect(r.days[0]).toEqual(new Date(2026, 5, 1));
    expect(r.days).toHaveLength(42);
    expect(r.to).toBe(at(2026, 7, 13));
  });

  test("the week of 29 December to 4 January is titled January", () => {
    const r = viewRange("week", new Date(2026, 0, 2));
    expect(r.days[0]).toEqual(new Date(2025, 11, 29));
    expect(viewTitle("week", new Date(2025, 11, 29))).toBe(viewTitle("month", new Date(2026, 0, 15)));
  });

  test("a week across the clocks going back still has seven local midnights", () => {
    const r = viewRange("week", new Date(2026, 9, 25));
    expect(r.days.map((d) => d.getHours())).toEqual([0, 0, 0, 0, 0, 0, 0]);
    expect(r.to - r.from).toBe(7 * 86_400_000 + 3_600_000);
  });
});

describe("blocks in the day column", () => {
  test("22:00 to 02:00 is clipped at midnight in both days", () => {
    const e = { start: at(2026, 3, 10, 22), end: at(2026, 3, 11, 2) };
    expect(overlapsDay(e, new Date(2026, 2, 10))).toBe(true);
    expect(blockOf(e, new Date(2026, 2, 10))).toEqual({ top: 22 * 48 + 1, height: 2 * 48 - 2 });
    expect(blockOf(e, new Date(2026, 2, 11))).toEqual({ top: 1, height: 2 * 48 - 2 });
  });

  test.each([
    ["clocks back, 23:15-23:45", at(2026, 10, 25, 23, 15), at(2026, 10, 25, 23, 45), new Date(2026, 9, 25), 23.25 * 48 + 1, 22],
    ["clocks forward, 10:00", at(2026, 3, 29, 10), at(2026, 3, 29, 11), new Date(2026, 2, 29), 10 * 48 + 1, 46],
    ["a short event keeps 20 px", at(2026, 3, 2, 9), at(2026, 3, 2, 9, 5), new Date(2026, 2, 2), 9 * 48 + 1, 20],
  ])("%s", (_, start, end, day, top, height) => {
    expect(blockOf({ start, end }, day)).toEqual({ top, height });
  });

  test("columns: the three events, a chain, and nesting", () => {
    const h = (a: number, b: number, id: string) => ({ start: a * 60, end: b * 60, id });
    const placed = (list: ReturnType<typeof h>[]) => Object.fromEntries(layoutColumns(list).map((p) => [p.item.id, [p.col, p.cols]]));
    expect(placed([h(9, 10, "a"), h(9, 11, "b"), h(10, 10.5, "c")])).toEqual({ b: [0, 2], a: [1, 2], c: [1, 2] });
    expect(placed([h(9, 10, "a"), h(10, 11, "b"), h(11, 12, "c")])).toEqual({ a: [0, 1], b: [0, 1], c: [0, 1] });
    expect(placed([h(8, 12, "o"), h(9, 11, "m"), h(9.5, 10, "i"), h(12, 13, "n")])).toEqual({ o: [0, 3], m: [1, 3], i: [2, 3], n: [0, 1] });
  });

  test("a click on the 14:30 slot gives 14:30-15:30; a drag covers its slots", () => {
    const day = new Date(2026, 4, 4);
    expect(slotsToTimes(day, 29, 29)).toEqual({ start: new Date(2026, 4, 4, 14, 30), end: new Date(2026, 4, 4, 15, 30) });
    expect(slotsToTimes(day, 31, 28)).toEqual({ start: new Date(2026, 4, 4, 14), end: new Date(2026, 4, 4, 16) });
    expect(slotsToTimes(day, 47, 47).end).toEqual(new Date(2026, 4, 5, 0, 30));
  });

  test.each([
    [-80, 10, 1],
    [80, 10, -1],
    [59, 0, 0],
    [90, 61, 0],
  ])("a swipe of %i, %i goes %i", (dx, dy, dir) => {
    expect(swipeDirection(dx, dy)).toBe(dir);
  });

  test("the card sits right of the element, else left, inside the window", () => {
    const win = { width: 1200, height: 800 };
    expect(cardPlace({ left: 100, right: 300, top: 50 }, win)).toEqual({ left: 308, top: 50 });
    expect(cardPlace({ left: 900, right: 1000, top: 2 }, win)).toEqual({ left: 552, top: 8 });
    expect(cardPlace({ left: 200, right: 1000, top: 700 }, win)).toEqual({ left: 8, top: 420 });
  });

  test("the phone + starts at the later of 09:00 and the next full hour", () => {
    expect(phoneNewStart(new Date(2026, 4, 4), new Date(2026, 4, 4, 7, 20))).toEqual(new Date(2026, 4, 4, 9));
    expect(phoneNewStart(new Date(2026, 4, 6), new Date(2026, 4, 4, 13, 20))).toEqual(new Date(2026, 4, 6, 14));
  });
});

describe("colours, visibility and problems", () => {
  const prefs = (other = "") => ({ calCategories: [{ id: "k1", name: "Klientai", color: "#16a766" }], calOther: { name: "", color: other }, calHidden: [""] });
  test.each([
    [{ category: "k1", color: "11" }, "", "#16a766"],
    [{ category: "", color: "11" }, "", "#d50000"],
    [{ category: "", color: "11" }, "#123456", "#123456"],
    [{ category: "gone", color: "" }, "#123456", "#123456"],
    [{ category: "", color: "99" }, "", "#7c3aed"],
  ])("%o with other %s is %s", (e, other, color) => {
    expect(eventColor(ev(e), prefs(other))).toBe(color);
  });

  test("a deleted category hides with the events without one", () => {
    expect(isShown(ev({ category: "gone" }), prefs())).toBe(false);
    expect(isShown(ev({ category: "k1" }), prefs())).toBe(true);
  });

  test.each([
    ["Gmail: nėra [kalendorius-leidimas]", "permission", "Gmail: nėra"],
    ["Prijunk Gmail paskyrą", "no_account", "Prijunk Gmail paskyrą"],
    ["timeout", "error", "timeout"],
  ])("%s is %s", (text, problem, message) => {
    expect(classify(text)).toEqual({ problem, message });
  });

  test.each([
    ["#4a86e8", "1"],
    ["#fb4c2f", "6"],
    ["#fbc8d9", "4"],
    ["7", "7"],
  ])("nearest colour id of %s is %s", (color, id) => {
    expect(nearestCalendarColor(color)).toBe(id);
  });
});

describe("the card", () => {
  const me = { email: "me@x.lt", name: "", response: "accepted", me: true, organizer: false };
  const other = (i: number) => ({ email: `p${i}@x.lt`, name: "", response: "", me: false, organizer: i === 0 });
  test.each([
    ["a guest who accepted", ev({ attendees: [other(0), me], my_response: "accepted" }), true, "organizer", { decline: true, notify: false }],
    ["a guest who declined", ev({ attendees: [other(0), { ...me, response: "declined" }], my_response: "declined" }), true, null, { decline: false, notify: false }],
    ["an organiser alone", ev({ organizer_self: true, attendees: [{ ...me, organizer: true }] }), true, null, { decline: false, notify: false }],
    ["an organiser with guests, unticked", ev({ organizer_self: true, attendees: [me, other(1)] }), false, "attendees", { decline: false, notify: false }],
    ["an organiser with guests, ticked", ev({ organizer_self: true, attendees: [me, other(1)] }), true, "attendees", { decline: false, notify: true }],
  ])("%s", (_, e, ticked, box, plan) => {
    expect(notifyBox(e)).toBe(box);
    expect(deletePlan(e, ticked)).toEqual(plan);
  });

  test("seven attendees show five and two more", () => {
    const { rows, more } = attendeeRows(Array.from({ length: 7 }, (_, i) => other(i)));
    expect([rows.length, more]).toEqual([5, 2]);
  });

  test.each([
    ["https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=1).", "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0?context=1"],
    ['Join: "https://acme.zoom.us/j/123456?pwd=ab"', "https://acme.zoom.us/j/123456?pwd=ab"],
    ["<https://acme.webex.com/meet/ona>", "https://acme.webex.com/meet/ona"],
    ["HTTPS://MEET.GOOGLE.COM/abc-defg-hij next", "HTTPS://MEET.GOOGLE.COM/abc-defg-hij"],
    ["http://meet.google.com/abc", null],
    ["https://example.com/j/1", null],
  ])("meeting link in %s", (description, link) => {
    expect(meetingLink(ev({ description }))).toBe(link);
  });

  test("an own Meet link wins", () => {
    expect(meetingLink(ev({ meet: "https://meet.google.com/own", description: "https://acme.zoom.us/j/1" }))).toBe("https://meet.google.com/own");
  });

  test("a changed event leaves today's list when it no longer overlaps today", () => {
    const today = { from: at(2026, 5, 4), to: at(2026, 5, 5) };
    const list = [ev({ id: "a", start: at(2026, 5, 4, 9), end: at(2026, 5, 4, 10) })];
    expect(putToday(list, ev({ id: "a", start: at(2026, 5, 6, 9), end: at(2026, 5, 6, 10) }), today)).toEqual([]);
    expect(putToday([], list[0], today)).toEqual(list);
  });
});

describe("the event editor", () => {
  test.each([
    [new Date(2026, 4, 4, 19, 20), new Date(2026, 4, 5, 10)],
    [new Date(2026, 4, 4, 7, 10), new Date(2026, 4, 4, 10)],
    [new Date(2026, 4, 4, 14, 5), new Date(2026, 4, 4, 15)],
    [new Date(2026, 4, 4, 23, 30), new Date(2026, 4, 5, 10)],
  ])("at %s a new event starts at %s", (now, start) => {
    expect(defaultStart(now)).toEqual(start);
  });

  test("23:30 to 00:30 ends the next day; a 3-day all-day event ends 3 days later", () => {
    const f = openFields({ start: new Date(2026, 2, 28, 23, 30), end: new Date(2026, 2, 29, 0, 30), title: "Naktis" }, new Date());
    expect(buildEvent(f, {}, "Europe/Vilnius")).toMatchObject({ start: "2026-03-28T23:30", end: "2026-03-29T00:30", time_zone: "Europe/Vilnius" });
    const all = openFields({ start: new Date(2026, 2, 27), end: new Date(2026, 2, 30), allDay: true, title: "x" }, new Date());
    expect(all.days).toBe(3);
    expect(buildEvent(all, {}, "Europe/Vilnius")).toMatchObject({ start: "2026-03-27", end: "2026-03-30", all_day: true });
    expect(addDays("2026-10-24", 1)).toBe("2026-10-25");
  });

  test("colour and category go only when editing or from the calendar; Meet only without one", () => {
    const f = { ...openFields({ title: "x", color: "4", category: "k1" }, new Date(2026, 4, 4, 12)), meet: true };
    expect(buildEvent(f, {}, "UTC")).not.toHaveProperty("color");
    expect(buildEvent(f, {}, "UTC").meet).toBe(true);
    expect(buildEvent(f, { viaCalendar: true, hasMeet: true }, "UTC")).toMatchObject({ color: "4", category: "k1", meet: false });
  });

  test("a new start keeps the duration within a day, 30 minutes when none", () => {
    expect(moveStart({ startTime: "23:00", endTime: "01:00" }, "09:15")).toBe("11:15");
    expect(moveStart({ startTime: "10:00", endTime: "10:00" }, "12:00")).toBe("12:30");
    expect(moveStart({ startTime: "22:00", endTime: "23:30" }, "23:00")).toBe("00:30");
  });

  test("participants already among the guests by their bare address are not offered", () => {
    expect(missingParticipants(["Ona <Ona@x.lt>", "jonas@x.lt"], "ona@X.lt, ")).toEqual(["jonas@x.lt"]);
    expect(readFailure("Nėra leidimo [kalendorius-leidimas]")).toEqual({ permission: true, text: "Nėra leidimo" });
  });
});

describe("the category list", () => {
  const start = {
    calCategories: [
      { id: "k1", name: "A", color: "#111111" },
      { id: "k2", name: "B", color: "#222222" },
    ],
    calOther: { name: "", color: "" },
    calHidden: ["k1"],
  };
  test.each([
    [{ type: "delete", id: "k1" } as const, { calCategories: [start.calCategories[1]], calHidden: [] }],
    [{ type: "rename", id: "k2", name: "   " } as const, {}],
    [{ type: "rename", id: "", name: ` ${"x".repeat(50)} ` } as const, { calOther: { name: "x".repeat(40), color: "" } }],
    [{ type: "color", id: "k1", color: null } as const, {}],
    [{ type: "color", id: "", color: null } as const, {}],
    [{ type: "color", id: "", color: "#333333" } as const, { calOther: { name: "", color: "#333333" } }],
    [{ type: "toggle", id: "" } as const, { calHidden: ["k1", ""] }],
    [{ type: "move", id: "k2", target: "k1" } as const, { calCategories: [start.calCategories[1], start.calCategories[0]] }],
    [{ type: "move", id: "k2", target: "" } as const, {}],
    [{ type: "add", id: "k3", name: " C ", color: "#4a86e8" } as const, { calCategories: [...start.calCategories, { id: "k3", name: "C", color: "#4a86e8" }] }],
  ])("%o", (change, patch) => {
    expect(reduceCategories(start, change)).toEqual({ ...start, ...patch });
  });
});

test("a description loses its separator lines and keeps its breaks", async () => {
  const { plainDescription } = await import("../plainDescription");
  expect(plainDescription("<p>Sveiki</p><p>________________</p>Nuoroda:<br/>x<br><br><br><br> ———— <br>Pabaiga")).toBe("Sveiki\nNuoroda:\nx\n\nPabaiga");
});
