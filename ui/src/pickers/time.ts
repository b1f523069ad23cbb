// Pure pieces of the pickers: typed times, time lists, the custom moment and date values.
import { translate } from "../core/i18n";

export const pad = (n: number) => String(n).padStart(2, "0");
export const minutesOf = (hhmm: string): number => {
  const [h, m] = hhmm.split(":").map((x) => Number(x));
  return (Number.isFinite(h) ? h : 0) * 60 + (Number.isFinite(m) ? m : 0);
};
export const hhmm = (minutes: number) => {
  const m = ((minutes % 1440) + 1440) % 1440;
  return `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;
};

// A typed time: "7p", "12a", "1230", "7:05 pm"; null when it is not one.
export function parseTyped(text: string): string | null {
  const m = /^\s*(\d{1,2})(?:[:. ]?(\d{2}))?\s*(am|pm|a|p)?\s*$/i.exec(text);
  if (!m) return null;
  let h = Number(m[1]);
  const min = m[2] ? Number(m[2]) : 0;
  const suffix = (m[3] ?? "").toLowerCase();
  if (suffix.startsWith("p") && h < 12) h += 12;
  if (suffix.startsWith("a") && h === 12) h = 0;
  if (h >= 24 || min >= 60) return null;
  return `${pad(h)}:${pad(min)}`;
}

export function durationText(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  const parts: string[] = [];
  if (h > 0) parts.push(translate("{0} val.").replace("{0}", String(h)));
  if (m > 0) parts.push(`${m} ${translate("min.")}`);
  return parts.join(" ");
}

export interface TimeEntry {
  value: string;
  duration?: string;
  // Minutes after the start, for the current-entry rule.
  offset: number;
}

export function timeEntries(from?: string | null): TimeEntry[] {
  if (!from) return Array.from({ length: 96 }, (_, i) => ({ value: hhmm(i * 15), offset: i * 15 }));
  const start = minutesOf(from);
  return Array.from({ length: 96 }, (_, i) => {
    const offset = (i + 1) * 15;
    return { value: hhmm(start + offset), duration: durationText(offset), offset };
  });
}

export function currentEntry(entries: TimeEntry[], value: string, from?: string | null): TimeEntry | undefined {
  if (!from) return entries.find((e) => e.value === value);
  const diff = (minutesOf(value) - minutesOf(from) + 1440) % 1440 || 1440;
  return entries.find((e) => e.offset === diff);
}

// The custom moment a schedule picker starts at: now + 90 minutes, cut to the hour.
export function customStart(now: Date): Date {
  const d = new Date(now.getTime() + 90 * 60000);
  d.setMinutes(0, 0, 0);
  return d;
}

export const dateValue = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export function parseDateValue(value: string): Date {
  const [y, m, d] = value.split("-").map((x) => Number(x));
  return new Date(Number.isFinite(y) && y ? y : 2026, (Number.isFinite(m) && m ? m : 1) - 1, Number.isFinite(d) && d ? d : 1);
}

export function momentOf(date: string, time: string): number {
  const d = parseDateValue(date);
  const mins = minutesOf(time);
  d.setHours(Math.floor(mins / 60), mins % 60, 0, 0);
  return d.getTime();
}

// 42 days from the Monday on or before the first of the month.
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  const back = (first.getDay() + 6) % 7;
  return Array.from({ length: 42 }, (_, i) => new Date(year, month, 1 - back + i));
}

export const followUpOptions = [
  { days: 1, menu: "Po 1 dienos", short: "1 d." },
  { days: 2, menu: "Po 2 dienų", short: "2 d." },
  { days: 3, menu: "Po 3 dienų", short: "3 d." },
  { days: 7, menu: "Po savaitės", short: "7 d." },
];
