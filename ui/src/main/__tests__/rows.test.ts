import { afterEach, describe, expect, test, vi } from "vitest";

import { cleanSnippet, dateGroup, estimateItem, extendItems, itemHeights, listItems, rangeIds, type ListItem } from "../list/rows";
import { blankRow } from "../../mailbox/store";
import type { UnifiedThreadRow } from "../../api";
import { formatListDate, setFormats } from "../../core/format";
import { translate } from "../../core/i18n";
import { prefDefaults, type DateFormat, type TimeFormat } from "../../core/prefs";
import { listDate } from "../list/ThreadRowView";

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();

describe("date groups (Europe/Vilnius)", () => {
  test.each<[string, Date, number, string]>([
    ["today", new Date(2026, 11, 14, 9), at(2026, 12, 14, 0), "Šiandien"],
    ["just before midnight is yesterday", new Date(2026, 11, 14, 9), at(2026, 12, 13, 23), "Vakar"],
    ["Monday: Saturday is last week", new Date(2026, 11, 14, 9), at(2026, 12, 12), "Praėjusi savaitė"],
    ["Sunday: Monday is this week", new Date(2026, 11, 20, 9), at(2026, 12, 14), "Ši savaitė"],
    ["Sunday: the Sunday before is last week", new Date(2026, 11, 20, 9), at(2026, 12, 13), "Praėjusi savaitė"],
    ["same month, older than last week", new Date(2026, 11, 28, 9), at(2026, 12, 2), "Šis mėnuo"],
    ["1 January: December of last year", new Date(2027, 0, 1, 9), at(2026, 12, 10), "2026 m. gruodis"],
    ["earlier month of this year", new Date(2026, 11, 28, 9), at(2026, 3, 3), "Kovas"],
    // 29 March 2026 is the Sunday clocks go forward: 23 h from midnight to midnight.
    ["DST Sunday: the night before is yesterday", new Date(2026, 2, 29, 12), at(2026, 3, 28, 23), "Vakar"],
    ["DST Sunday: this morning is today", new Date(2026, 2, 29, 12), at(2026, 3, 29, 0) + 60_000, "Šiandien"],
    // The days after a change: yesterday and last week begin at their own midnights, not 24 h apart.
    ["Monday after the spring change: Saturday night is last week", new Date(2026, 2, 30, 9), at(2026, 3, 28, 23) + 30 * 60_000, "Praėjusi savaitė"],
    ["Monday after the spring change: the Sunday night before last week is this month", new Date(2026, 2, 30, 9), at(2026, 3, 22, 23) + 30 * 60_000, "Šis mėnuo"],
    ["Monday after the autumn change: just after Sunday's midnight is yesterday", new Date(2026, 9, 26, 9), at(2026, 10, 25, 0) + 30 * 60_000, "Vakar"],
  ])("%s", (_, now, t, label) => {
    expect(dateGroup(t, now, "lt-LT")).toBe(label);
  });
});

describe("snippets", () => {
  test.each([
    ["\u00a0\u034f\u00ad\u200b\u200c\u200d\u2060\ufeff\ufffc", ""],
    ["  Labas\u200b\u00a0 rytas \n\t", "Labas rytas"],
    ["a\u034f\u034fb", "a b"],
  ])("%j → %j", (text, clean) => expect(cleanSnippet(text)).toBe(clean));
});

const r = (id: string, t: number) => ({ thread_id: id, internal_date: t }) as UnifiedThreadRow;

describe("list items", () => {
  test("a header before each group, rows keyed by thread id", () => {
    const now = new Date(2026, 11, 14, 9);
    const items = listItems([r("a", at(2026, 12, 14, 8)), r("b", at(2026, 12, 14, 7)), r("c", at(2026, 12, 13))], true, now);
    expect(items.map((i) => (i.kind === "header" ? i.label : i.key))).toEqual(["Šiandien", "a", "b", "Vakar", "c"]);
    // Each row names its group, which the pinned header shows when the row is at the top.
    expect(items.map((i) => (i.kind === "row" ? i.group : null))).toEqual([null, "Šiandien", "Šiandien", null, "Vakar"]);
    expect(listItems([r("a", 1)], false, now).map((i) => i.kind)).toEqual(["row"]);
  });

  test("an older page appended gives the items of the whole list built at once", () => {
    const now = new Date(2026, 11, 14, 9);
    // Newest first across today, yesterday, this week, last week and two months, with a group split by every cut.
    const rows = [0, 3, 20, 30, 50, 80, 200, 230, 700, 1000, 1500].map((h, i) => r(`t${i}`, now.getTime() - h * 3_600_000));
    for (const headers of [true, false])
      for (let cut = 0; cut <= rows.length; cut++) {
        const first = extendItems(null, rows.slice(0, cut), headers, now);
        expect(first.items).toEqual(listItems(rows.slice(0, cut), headers, now));
        expect(extendItems(first, rows, headers, now).items).toEqual(listItems(rows, headers, now));
      }
  });

  test("items are built again when the rows before the page changed or the day turned", () => {
    const now = new Date(2026, 11, 14, 9);
    const rows = [r("a", at(2026, 12, 14, 8)), r("b", at(2026, 12, 13))];
    const built = extendItems(null, rows, true, now);
    const replaced = [r("x", at(2026, 12, 12)), rows[1], r("c", at(2026, 12, 1))];
    expect(extendItems(built, replaced, true, now).items).toEqual(listItems(replaced, true, now));
    const tomorrow = new Date(2026, 11, 15, 0, 1);
    const older = [...rows, r("c", at(2026, 12, 1))];
    expect(extendItems(built, older, true, tomorrow).items).toEqual(listItems(older, true, tomorrow));
    expect(extendItems(built, rows, true, now)).toBe(built);
  });

  test("shift ranges run in visible order, either direction", () => {
    const rows = ["a", "b", "c", "d"].map((id) => r(id, 0));
    expect(rangeIds(rows, "b", "d")).toEqual(["b", "c", "d"]);
    expect(rangeIds(rows, "d", "b")).toEqual(["b", "c", "d"]);
    expect(rangeIds(rows, "gone", "c")).toEqual(["c"]);
  });
});

describe("guessed item heights", () => {
  const item = (snippet: string): ListItem => ({ kind: "row", key: "t", row: blankRow({ thread_id: "t", snippet }), index: 0, group: null });
  const { comfortable, compact, full, line, header } = itemHeights;
  // 380 px wide: 316 px for the snippet, about 43 characters a line.
  const wide = { full: false, compact: false, snippet: true, width: 380 };
  test.each<[string, ListItem, Partial<typeof wide>, number]>([
    ["a header", { kind: "header", key: "h", label: "Vakar" }, {}, header],
    ["no snippet", item(""), {}, comfortable],
    ["one line", item("x".repeat(40)), {}, comfortable + line],
    ["two lines", item("x".repeat(50)), {}, comfortable + 2 * line],
    ["never more than two", item("x".repeat(500)), {}, comfortable + 2 * line],
    ["a narrower list wraps sooner", item("x".repeat(40)), { width: 200 }, comfortable + 2 * line],
    ["before the width is known, two lines", item("x".repeat(10)), { width: 0 }, comfortable + 2 * line],
    ["snippets hidden", item("x".repeat(50)), { snippet: false }, comfortable],
    ["compact: one line at most", item("x".repeat(500)), { compact: true }, compact + line],
    ["compact without a snippet", item(""), { compact: true }, compact],
    ["full: one line whatever the snippet", item("x".repeat(500)), { full: true }, full],
  ])("%s", (_, it, patch, height) => {
    expect(estimateItem(it, { ...wide, ...patch })).toBe(height);
  });
});

describe("list dates", () => {
  afterEach(() => vi.useRealTimers());

  test("the kept text is the formatter's, across a midnight and a change of formats", () => {
    vi.useFakeTimers();
    // Two times on each of yesterday and an older day, and yesterday's first and the day before's last moment.
    const stamps = [at(2026, 12, 14, 8), at(2026, 12, 13, 23), at(2026, 12, 13, 1), at(2026, 12, 13, 0), at(2026, 12, 13, 0) - 1, at(2026, 12, 12), at(2026, 12, 12, 7), at(2026, 3, 3), at(2025, 7, 9)];
    const cases: [Date, TimeFormat, DateFormat][] = [
      [new Date(2026, 11, 14, 9), "24", "auto"],
      [new Date(2026, 11, 14, 9), "12", "ymd"],
      [new Date(2026, 11, 15, 0, 1), "12", "ymd"],
      [new Date(2027, 0, 1, 9), "auto", "dmy"],
    ];
    for (const [now, timeFormat, dateFormat] of cases) {
      vi.setSystemTime(now);
      setFormats(timeFormat, dateFormat);
      const prefs = { ...prefDefaults, timeFormat, dateFormat };
      for (const t of stamps) for (let twice = 0; twice < 2; twice++) expect(listDate(t, prefs)).toBe(translate(formatListDate(t, now)));
    }
    setFormats();
  });
});
