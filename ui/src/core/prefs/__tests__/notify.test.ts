import { describe, expect, it } from "vitest";

import cases from "../../../../../tests/support/fixtures/work_hours.json";
import { makePrefDefaults, mergePrefs } from "../Prefs";
import { isFocusActive, notifyMuteReason, withinNotifyHours } from "../notify";

// 2026-03-02 is a Monday; weekday n falls on 1 March + n.
function at(weekday: number, time: string): Date {
  const [h, m] = time.split(":").map(Number);
  return new Date(2026, 2, 1 + weekday, h, m);
}

describe("withinNotifyHours", () => {
  it.each(cases.cases)("$from–$to days $days, weekday $weekday at $time → $within", (c) => {
    expect(withinNotifyHours({ notifyFrom: c.from, notifyTo: c.to, notifyDays: c.days }, at(c.weekday, c.time))).toBe(c.within);
  });

  it("counts an unreadable part as 0", () => {
    const prefs = { notifyFrom: "xx:30", notifyTo: "10", notifyDays: [1] };
    expect(withinNotifyHours(prefs, at(1, "00:30"))).toBe(true);
    expect(withinNotifyHours(prefs, at(1, "00:29"))).toBe(false);
    expect(withinNotifyHours(prefs, at(1, "09:59"))).toBe(true);
  });
});

describe("focus and mute", () => {
  const now = 1_000_000;
  it.each([
    [null, false],
    [{ until: now - 1, pausedLeft: 0, start: 0, dur: 0, task: "" }, false],
    [{ until: now + 1, pausedLeft: 0, start: 0, dur: 0, task: "" }, true],
    [{ until: 0, pausedLeft: 5, start: 0, dur: 0, task: "" }, true],
  ])("isFocusActive(%j) is %s", (focus, active) => {
    expect(isFocusActive(focus, now)).toBe(active);
  });

  it("names the first reason that applies", () => {
    const base = makePrefDefaults("lt");
    const running = { until: now + 1, pausedLeft: 0, start: 0, dur: 0, task: "" };
    expect(notifyMuteReason({ ...base, notifications: false, focus: running }, now)).toBe("Pranešimai išjungti");
    expect(notifyMuteReason({ ...base, focus: running, notifyMuteUntil: now + 5 }, now)).toBe("Susikaupimas – pranešimai nutildyti");
    expect(notifyMuteReason({ ...base, notifyMuteUntil: now + 5 }, now)).toBe("Pranešimai nutildyti");
    const saturday = at(6, "12:00").getTime();
    expect(notifyMuteReason({ ...base, notifyWorkHours: true }, saturday)).toBe("Ne darbo laikas – pranešimai nerodomi");
    expect(notifyMuteReason(base, saturday)).toBeNull();
  });
});

describe("mergePrefs", () => {
  it("gives missing quick replies the language's list and keeps a stored empty list", () => {
    expect(mergePrefs(makePrefDefaults("de"), {}).quickReplies[0].name).toBe("Confirm");
    expect(mergePrefs(makePrefDefaults("lt"), null).quickReplies[0].name).toBe("Patvirtink");
    expect(mergePrefs(makePrefDefaults("en"), { quickReplies: [] }).quickReplies).toEqual([]);
  });

  it.each([
    ["en", { name: "Patvirtink", body: "Patvirtink ir padėkok. Trumpai." }, { name: "Confirm", body: "Confirm and say thanks. Briefly." }],
    ["lt", { name: "Say thanks", body: "Briefly say thanks and confirm I got it." }, { name: "Padėkok", body: "Trumpai padėkok ir patvirtink, kad gavau." }],
    ["en", { name: "Patvirtink", body: "Mano tekstas" }, { name: "Patvirtink", body: "Mano tekstas" }],
  ])("shows a stored built-in quick reply in %s, and an edited one as written", (lang, stored, shown) => {
    expect(mergePrefs(makePrefDefaults(lang), { quickReplies: [stored] }).quickReplies).toEqual([shown]);
  });

  it("replaces nested objects whole", () => {
    expect(mergePrefs(makePrefDefaults("en"), { calOther: { name: "x" } }).calOther).toEqual({ name: "x" });
  });

  it("keeps the keys that are on unless stored as false on for a stored null or other value", () => {
    const merged = mergePrefs(makePrefDefaults("en"), { listSnippet: null, dateHeaders: 0, dockBadge: null, hoverActions: false, confirmLinks: "no" });
    expect(merged).toMatchObject({ listSnippet: true, dateHeaders: true, dockBadge: true, hoverActions: false, confirmLinks: true });
  });

  // A value outside its set reads as the member the views treat it as, which is not always the default.
  it("keeps a value of a closed set and narrows one outside it", () => {
    const stored = { theme: "dark", density: "compact", readingPane: "full", timeFormat: "12", dateFormat: "mdy" };
    expect(mergePrefs(makePrefDefaults("en"), stored)).toMatchObject(stored);
    const odd = { theme: "sepia", markRead: "later", textSize: 3, notifyWhich: null, readingPane: "bottom", dateFormat: "" };
    expect(mergePrefs(makePrefDefaults("en"), odd)).toMatchObject({
      theme: "system",
      markRead: "manual",
      textSize: "normal",
      notifyWhich: "important",
      readingPane: "right",
      dateFormat: "auto",
    });
  });
});
