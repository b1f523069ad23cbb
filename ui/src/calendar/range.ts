// Calendar days: the visible range, titles and the positions inside a day, all in local calendar days.
import { localeTag } from "../core/i18n";

export type CalView = "day" | "week" | "month";

export const hourPx = 48;
export const dayPx = 24 * hourPx;
export const slotPx = hourPx / 2;
export const cardWidth = 340;

export const midnight = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
export const plusDays = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
export const mondayOf = (d: Date) => plusDays(midnight(d), -((d.getDay() + 6) % 7));
export const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export interface Range {
  days: Date[];
  from: number;
  to: number;
}

export function viewRange(view: CalView, anchor: Date): Range {
  const first = view === "day" ? midnight(anchor) : view === "week" ? mondayOf(anchor) : mondayOf(new Date(anchor.getFullYear(), anchor.getMonth(), 1));
  const count = view === "day" ? 1 : view === "week" ? 7 : 42;
  const days = Array.from({ length: count }, (_, i) => plusDays(first, i));
  return { days, from: first.getTime(), to: plusDays(first, count).getTime() };
}

// Back and forward: a day, a week, or the first of the next month.
export function step(view: CalView, anchor: Date, dir: 1 | -1): Date {
  if (view === "month") return new Date(anchor.getFullYear(), anchor.getMonth() + dir, 1);
  return plusDays(anchor, view === "week" ? 7 * dir : dir);
}

const upperFirst = (text: string) => text.charAt(0).toLocaleUpperCase(localeTag) + text.slice(1);
const fmt = (options: Intl.DateTimeFormatOptions, d: Date) => upperFirst(new Intl.DateTimeFormat(localeTag, options).format(d));

export function viewTitle(view: CalView, anchor: Date, phone = false): string {
  if (phone || view === "month") return fmt({ month: "long", year: "numeric" }, anchor);
  if (view === "day") return fmt({ weekday: "long", month: "long", day: "numeric" }, anchor);
  return fmt({ month: "long", year: "numeric" }, plusDays(mondayOf(anchor), 3));
}

export interface Timed {
  start: number;
  end: number;
}

export const overlapsDay = (e: Timed, day: Date) => e.start < plusDays(day, 1).getTime() && e.end > midnight(day).getTime();

// Hours since the local midnight by the wall clock, so the lines agree with the clock on the days it changes.
export const hourOfDay = (t: Date) => t.getHours() + t.getMinutes() / 60 + t.getSeconds() / 3600;

export interface Block {
  top: number;
  height: number;
}

// The part of an event inside a day, as pixels of the day column.
export function blockOf(e: Timed, day: Date): Block {
  const dayStart = midnight(day).getTime();
  const dayEnd = plusDays(day, 1).getTime();
  const start = Math.max(e.start, dayStart);
  const end = Math.min(e.end, dayEnd);
  const from = hourOfDay(new Date(start));
  const to = end >= dayEnd ? 24 : hourOfDay(new Date(end));
  return { top: from * hourPx + 1, height: Math.max(20, (to - from) * hourPx - 2) };
}

export const clip = (e: Timed, day: Date): Timed => ({
  start: Math.max(e.start, midnight(day).getTime()),
  end: Math.min(e.end, plusDays(day, 1).getTime()),
});

// The body's first scroll: 07:00, or two hours before now when today shows in the day hours.
export function scrollTopFor(days: Date[], now: Date): number {
  const hour = now.getHours();
  if (days.some((d) => sameDay(d, now)) && hour >= 9 && hour <= 22) return (hour - 2) * hourPx;
  return 7 * hourPx;
}

// The half-hour slot under a point of the column, within the day.
export const slotAt = (y: number) => Math.min(47, Math.max(0, Math.floor(y / slotPx)));

// A drag from slot a to slot b; a single slot gives one hour.
export function slotsToTimes(day: Date, a: number, b: number): { start: Date; end: Date } {
  const first = Math.min(a, b);
  const end = first === Math.max(a, b) ? first + 2 : Math.max(a, b) + 1;
  const at = (slot: number) => new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, slot * 30);
  return { start: at(first), end: at(end) };
}

// The phone "+": the later of 09:00 and the next full hour, on the anchor's day.
export function phoneNewStart(anchor: Date, now: Date): Date {
  const nine = new Date(anchor.getFullYear(), anchor.getMonth(), anchor.getDate(), 9);
  const next = new Date(anchor.getFullYear(), anchor.getMonth(), anchor.getDate(), now.getHours() + 1);
  return next > nine ? next : nine;
}

// A swipe counts when it is long and mostly sideways: -1 back (to the right), 1 forward.
export function swipeDirection(dx: number, dy: number): -1 | 1 | 0 {
  if (Math.abs(dx) < 60 || Math.abs(dx) < 1.5 * Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}

export interface Place {
  left: number;
  top: number;
}

// The card beside the clicked element: right of it when it fits, else left, kept inside the window.
export function cardPlace(rect: { left: number; right: number; top: number }, win: { width: number; height: number }): Place {
  const left = rect.right + 8 + cardWidth < win.width ? rect.right + 8 : Math.max(8, rect.left - 348);
  const top = Math.min(Math.max(8, rect.top), win.height - 380);
  return { left, top };
}
