// The one way every view shows times, dates, sizes, senders and failures.
import { localeTag, translate, uiLang } from "../i18n";
import { asDateFormat, asTimeFormat, type DateFormat, type TimeFormat } from "../prefs/choices";

type Clock = Exclude<TimeFormat, "auto">;
type Moment = number | Date;

let timeFormat: TimeFormat = "auto";
let dateFormat: DateFormat = "auto";

export function setFormats(clock?: string, date?: string): void {
  timeFormat = asTimeFormat(clock);
  dateFormat = asDateFormat(date);
}

// The clock of a locale: 12-hour when its numeric hour runs h11 or h12.
// Asked for every time shown, and a formatter is costly to build: one answer per locale.
const clocks = new Map<string, Clock>();
export function clockOfLocale(locale: string): Clock {
  let clock = clocks.get(locale);
  if (!clock) {
    try {
      const cycle = new Intl.DateTimeFormat(locale, { hour: "numeric" }).resolvedOptions().hourCycle;
      clock = cycle === "h11" || cycle === "h12" ? "12" : "24";
    } catch {
      clock = "24";
    }
    clocks.set(locale, clock);
  }
  return clock;
}

// In English the web view's own region decides, so a British-English page keeps a US user's clock.
export function systemClock(): Clock {
  const own = typeof navigator === "undefined" ? "" : navigator.language;
  return clockOfLocale(uiLang === "en" && own ? own : localeTag);
}

function effectiveClock(): Clock {
  return timeFormat === "auto" ? systemClock() : timeFormat;
}

const toDate = (t: Moment) => (t instanceof Date ? t : new Date(t));

// Building a formatter costs far more than using one; the list formats every row it shows.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${localeTag}|${JSON.stringify(options)}`;
  let format = formatters.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(localeTag, options);
    formatters.set(key, format);
  }
  return format;
}
const two = (n: number) => String(n).padStart(2, "0");

export function formatTime(t: Moment): string {
  const options: Intl.DateTimeFormatOptions =
    effectiveClock() === "12"
      ? { hour: "numeric", minute: "2-digit", hourCycle: "h12" }
      : { hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
  return formatter(options).format(toDate(t));
}

export function hourLabelOptions(): Intl.DateTimeFormatOptions {
  return effectiveClock() === "12"
    ? { hour: "numeric", hourCycle: "h12" }
    : { hour: "2-digit", minute: "2-digit", hourCycle: "h23" };
}

export function numericDate(t: Moment, withYear = true): string | null {
  const d = toDate(t);
  const [y, m, day] = [String(d.getFullYear()).padStart(4, "0"), two(d.getMonth() + 1), two(d.getDate())];
  switch (dateFormat) {
    case "ymd":
      return withYear ? `${y}-${m}-${day}` : `${m}-${day}`;
    case "dmy":
      return withYear ? `${day}.${m}.${y}` : `${day}.${m}`;
    case "dmy_slash":
      return withYear ? `${day}/${m}/${y}` : `${day}/${m}`;
    case "mdy":
      return withYear ? `${m}/${day}/${y}` : `${m}/${day}`;
    case "auto":
      return null;
  }
}

export function formatDate(t: Moment): string {
  return numericDate(t) ?? formatter({ year: "numeric", month: "numeric", day: "numeric" }).format(toDate(t));
}

function monthDay(t: Moment): string {
  return numericDate(t, false) ?? formatter({ month: "short", day: "numeric" }).format(toDate(t));
}

export function formatMonthDayTime(t: Moment): string {
  return `${monthDay(t)} ${formatTime(t)}`;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatListDate(t?: Moment | null, now: Date = new Date()): string {
  if (t === undefined || t === null) return "";
  const d = toDate(t);
  if (sameDay(d, now)) return formatTime(d);
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(d, yesterday)) return `${translate("Vakar")} ${formatTime(d)}`;
  if (d.getFullYear() === now.getFullYear()) return monthDay(d);
  return formatDate(d);
}

export function formatShortDateTime(t?: Moment | null, now: Date = new Date()): string {
  if (t === undefined || t === null) return "";
  const d = toDate(t);
  if (sameDay(d, now)) return formatTime(d);
  if (d.getFullYear() === now.getFullYear()) return formatMonthDayTime(d);
  return `${formatDate(d)} ${formatTime(d)}`;
}

export function formatDateTime(t?: Moment | null): string {
  if (t === undefined || t === null) return "";
  return `${formatDate(t)} ${formatTime(t)}`;
}

const sampleMoment = () => new Date(2026, 9, 23, 14, 30);

function withFormats<T>(clock: TimeFormat, date: DateFormat, show: () => T): T {
  const saved = [timeFormat, dateFormat] as const;
  [timeFormat, dateFormat] = [clock, date];
  try {
    return show();
  } finally {
    [timeFormat, dateFormat] = saved;
  }
}

export const previewTime = (clock: TimeFormat) => withFormats(clock, dateFormat, () => formatTime(sampleMoment()));
export const previewDate = (date: DateFormat) => withFormats(timeFormat, date, () => formatDate(sampleMoment()));
export const previewDateTime = () => `${formatDate(sampleMoment())} ${formatTime(sampleMoment())}`;

// Digits, decimal mark and grouping of the interface language; one formatter per locale and precision.
const numberFormats = new Map<string, Intl.NumberFormat>();
export function formatNumber(value: number, fractionDigits = 0, locale: string = localeTag): string {
  const key = `${locale}|${fractionDigits}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, { minimumFractionDigits: fractionDigits, maximumFractionDigits: fractionDigits });
    numberFormats.set(key, format);
  }
  return format.format(value);
}

export function formatSize(bytes: number, locale: string = localeTag): string {
  if (bytes < 1024) return `${formatNumber(bytes, 0, locale)} B`;
  if (bytes < 1048576) return `${formatNumber(Math.round(bytes / 1024), 0, locale)} KB`;
  return `${formatNumber(bytes / 1048576, 1, locale)} MB`;
}

export function formatFileSize(bytes: number, locale: string = localeTag): string {
  if (bytes < 1024) return `${formatNumber(bytes, 0, locale)} B`;
  const units = ["KB", "MB", "GB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const number = value < 10 ? formatNumber(value, 1, locale) : formatNumber(Math.round(value), 0, locale);
  return `${number} ${units[unit]}`;
}

const quotedNameAndAddress = /^\s*"((?:[^"\\]|\\.)*)"\s*<([^>]*)>\s*$/;
const nameAndAddress = /^\s*"?([^"<]*?)"?\s*<([^>]*)>\s*$/;

export function displayName(header: string): string {
  const quoted = quotedNameAndAddress.exec(header);
  if (quoted) return quoted[1].replace(/\\(.)/g, "$1").trim() || quoted[2].trim();
  const match = nameAndAddress.exec(header);
  if (!match) return header;
  return match[1].trim() || match[2].trim();
}

export function emailAddress(header: string): string {
  const inside = /<([^>]*)>/.exec(header);
  return (inside ? inside[1] : header).trim().toLowerCase();
}

const gmailLimit = "[gmail-limit]";

function messageOf(failure: unknown): string | null {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return null;
}

export function errorText(failure: unknown): string {
  let text = messageOf(failure);
  if (text === null) {
    try {
      text = JSON.stringify(failure) ?? String(failure);
    } catch {
      text = String(failure);
    }
  }
  return text.replace(`${gmailLimit} `, "");
}

export function isGmailLimit(failure: unknown): boolean {
  return (messageOf(failure) ?? "").includes(gmailLimit);
}

export interface SnoozePreset {
  label: string;
  at: number;
}

function atHour(base: Date, daysAhead: number, hour: number): number {
  const d = new Date(base);
  d.setDate(d.getDate() + daysAhead);
  d.setHours(hour, 0, 0, 0);
  return d.getTime();
}

export function snoozePresets(now: Date = new Date()): SnoozePreset[] {
  const hour = 3600000;
  const presets: SnoozePreset[] = [
    { label: "Po 1 val.", at: now.getTime() + hour },
    { label: "Po 3 val.", at: now.getTime() + 3 * hour },
  ];
  if (now.getHours() < 17) presets.push({ label: "Šįvakar 18:00", at: atHour(now, 0, 18) });
  presets.push({ label: "Rytoj 8:00", at: atHour(now, 1, 8) });
  presets.push({ label: "Pirmadienį 8:00", at: atHour(now, (8 - now.getDay()) % 7 || 7, 8) });
  const week = atHour(now, 7, 8);
  if (!presets.some((p) => p.at === week)) presets.push({ label: "Po savaitės", at: week });
  return presets;
}

export function isCalendarFile(attachment: { mime_type?: string | null; filename?: string | null }): boolean {
  const mime = (attachment.mime_type ?? "").toLowerCase();
  return mime === "text/calendar" || mime === "application/ics" || (attachment.filename ?? "").toLowerCase().endsWith(".ics");
}
