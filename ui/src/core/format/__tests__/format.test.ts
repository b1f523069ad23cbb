import { afterEach, describe, expect, it } from "vitest";

import {
  clockOfLocale,
  displayName,
  emailAddress,
  errorText,
  formatFileSize,
  formatListDate,
  formatNumber,
  formatSize,
  formatTime,
  isCalendarFile,
  isGmailLimit,
  previewDate,
  setFormats,
  snoozePresets,
} from "..";

afterEach(() => setFormats());

const local = (y: number, mo: number, d: number, h = 0, mi = 0) => new Date(y, mo - 1, d, h, mi);

describe("clock", () => {
  it.each([
    ["en-US", "12"],
    ["en-GB", "24"],
    ["lt-LT", "24"],
  ])("a %s locale reads the %s-hour clock", (locale, clock) => {
    expect(clockOfLocale(locale)).toBe(clock);
  });

  it("writes 12- and 24-hour times", () => {
    setFormats("12");
    expect(formatTime(local(2026, 1, 5, 14, 5))).toMatch(/^2:05\s?PM$/i);
    setFormats("24");
    expect(formatTime(local(2026, 1, 5, 14, 5))).toBe("14:05");
    expect(formatTime(local(2026, 1, 5, 9, 5))).toBe("09:05");
  });
});

describe("dates", () => {
  const now = local(2026, 6, 10, 12);
  it.each([
    ["dmy", local(2026, 3, 5, 10), "05.03"],
    ["dmy", local(2024, 3, 5, 10), "05.03.2024"],
    ["ymd", local(2024, 3, 5, 10), "2024-03-05"],
    ["mdy", local(2026, 3, 5, 10), "03/05"],
    ["dmy_slash", local(2025, 12, 31, 10), "31/12/2025"],
  ])("%s shows %s as %s", (style, date, shown) => {
    setFormats("24", style);
    expect(formatListDate(date, now)).toBe(shown);
  });

  it("shows today as a time and yesterday with its word", () => {
    setFormats("24", "dmy");
    expect(formatListDate(local(2026, 6, 10, 8, 15), now)).toBe("08:15");
    expect(formatListDate(local(2026, 6, 9, 8, 15), now)).toMatch(/ 08:15$/);
    expect(formatListDate(null, now)).toBe("");
  });

  it("restores the styles after a preview", () => {
    setFormats("24", "ymd");
    expect(previewDate("dmy")).toBe("23.10.2026");
    expect(formatListDate(local(2024, 1, 2), now)).toBe("2024-01-02");
  });
});

describe("sizes", () => {
  it.each([
    [1536, "lt-LT", "1,5 KB"],
    [15360, "lt-LT", "15 KB"],
    [1048576, "lt-LT", "1,0 MB"],
    [5.4 * 1048576, "lt-LT", "5,4 MB"],
    [5.4 * 1048576, "en-GB", "5.4 MB"],
    [5.4 * 1048576, "de-DE", "5,4 MB"],
    [5 * 1024 ** 4, "en-GB", "5,120 GB"],
    [1023, "en-GB", "1,023 B"],
  ])("formatFileSize(%d) in %s is %s", (bytes, locale, text) => expect(formatFileSize(bytes, locale)).toBe(text));

  it.each([
    [1536, "en-GB", "2 KB"],
    [1048576, "en-GB", "1.0 MB"],
    [1048576, "lt-LT", "1,0 MB"],
    [12, "lt-LT", "12 B"],
  ])("formatSize(%d) in %s is %s", (bytes, locale, text) => expect(formatSize(bytes, locale)).toBe(text));

  it.each([
    [1234.5, 1, "en-GB", "1,234.5"],
    [1234.5, 1, "de-DE", "1.234,5"],
    [270, 0, "en-GB", "270"],
  ])("formatNumber(%d, %d) in %s is %s", (value, digits, locale, text) => expect(formatNumber(value, digits, locale)).toBe(text));
});

describe("addresses", () => {
  it.each([
    ['"Jonas Jonaitis" <Jonas@Example.com>', "Jonas Jonaitis", "jonas@example.com"],
    [" <a@b.lt> ", "a@b.lt", "a@b.lt"],
    ["Ona <ona@x.lt>", "Ona", "ona@x.lt"],
    ["plain@X.lt", "plain@X.lt", "plain@x.lt"],
    ['"Jonas \\"JJ\\" Jonaitis" <j@x.lt>', 'Jonas "JJ" Jonaitis', "j@x.lt"],
    ['"Kaunas, \\\\ skyrius" <k@x.lt>', "Kaunas, \\ skyrius", "k@x.lt"],
    ['"" <tuscias@x.lt>', "tuscias@x.lt", "tuscias@x.lt"],
  ])("%s", (header, name, address) => {
    expect(displayName(header)).toBe(name);
    expect(emailAddress(header)).toBe(address);
  });
});

describe("errorText", () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  it.each([
    ["[gmail-limit] Per daug užklausų", "Per daug užklausų"],
    [new Error("bad"), "bad"],
    [{ code: 5 }, '{"code":5}'],
    [undefined, "undefined"],
    [circular, "[object Object]"],
  ])("%s", (failure, text) => expect(errorText(failure)).toBe(text));

  it("spots the Gmail limit marker", () => {
    expect(isGmailLimit("[gmail-limit] x")).toBe(true);
    expect(isGmailLimit(new Error("[gmail-limit] x"))).toBe(true);
    expect(isGmailLimit({ message: "[gmail-limit]" })).toBe(false);
  });
});

describe("snoozePresets", () => {
  const shown = (now: Date) => snoozePresets(now).map((p) => [p.label, new Date(p.at).toString().slice(0, 21)]);

  it("on a Sunday at 16:00 lists tomorrow and Monday both", () => {
    expect(shown(local(2026, 3, 1, 16))).toEqual([
      ["Po 1 val.", "Sun Mar 01 2026 17:00"],
      ["Po 3 val.", "Sun Mar 01 2026 19:00"],
      ["Šįvakar 18:00", "Sun Mar 01 2026 18:00"],
      ["Rytoj 8:00", "Mon Mar 02 2026 08:00"],
      ["Pirmadienį 8:00", "Mon Mar 02 2026 08:00"],
      ["Po savaitės", "Sun Mar 08 2026 08:00"],
    ]);
  });

  it("on a Monday at 18:00 leaves the week out", () => {
    expect(shown(local(2026, 3, 2, 18)).map(([label]) => label)).toEqual(["Po 1 val.", "Po 3 val.", "Rytoj 8:00", "Pirmadienį 8:00"]);
  });

  it("counts days across the clock changes", () => {
    const spring = snoozePresets(local(2026, 3, 28, 23, 30)).find((p) => p.label === "Rytoj 8:00")!;
    expect(new Date(spring.at).toString().slice(0, 21)).toBe("Sun Mar 29 2026 08:00");
    const autumn = snoozePresets(local(2026, 10, 24, 0, 30)).find((p) => p.label === "Po savaitės")!;
    expect(new Date(autumn.at).toString().slice(0, 21)).toBe("Sat Oct 31 2026 08:00");
  });
});

describe("isCalendarFile", () => {
  it.each([
    [{ mime_type: "TEXT/CALENDAR", filename: "x" }, true],
    [{ mime_type: "application/ics", filename: "x" }, true],
    [{ mime_type: "application/octet-stream", filename: "Invite.ICS" }, true],
    [{ mime_type: "text/plain", filename: "ics.txt" }, false],
  ])("%j → %s", (attachment, expected) => expect(isCalendarFile(attachment)).toBe(expected));
});
