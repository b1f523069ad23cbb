// The event editor's arithmetic: default start, durations, end dates and the record it sends.
import type { NewEvent } from "../api";

export interface EditorInit {
  title?: string;
  location?: string;
  description?: string;
  start?: Date;
  end?: Date;
  allDay?: boolean;
  guests?: string[];
  color?: string;
  category?: string;
  editId?: string;
  viaCalendar?: boolean;
  hasMeet?: boolean;
  participants?: string[];
}

export interface EditorFields {
  title: string;
  date: string; // YYYY-MM-DD
  startTime: string; // HH:MM
  endTime: string;
  allDay: boolean;
  days: number;
  location: string;
  guests: string;
  color: string;
  category: string;
  meet: boolean;
  description: string;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const dateText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const timeText = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
export const minutesOf = (hhmm: string) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3, 5));
export const hhmm = (minutes: number) => {
  const m = ((minutes % 1440) + 1440) % 1440;
  return `${pad(Math.floor(m / 60))}:${pad(m % 60)}`;
};

export function parseDate(text: string): Date {
  const [y, m, d] = text.split("-").map(Number);
  return new Date(y, m - 1, d);
}

export const addDays = (text: string, days: number) => {
  const d = parseDate(text);
  return dateText(new Date(d.getFullYear(), d.getMonth(), d.getDate() + days));
};

// The next full hour, moved into the working day: from 19:00 on the next morning, before 08:00 this morning.
export function defaultStart(now: Date): Date {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours() + 1);
  const morning = (offset: number) => new Date(now.getFullYear(), now.getMonth(), now.getDate() + offset, 10);
  if (next.getHours() >= 19 || next.getDate() !== now.getDate()) return morning(1);
  if (now.getHours() < 8) return morning(0);
  return next;
}

// Whole local days between two moments, rounded.
export function dayCount(start: Date, end: Date): number {
  const a = new Date(start.getFullYear(), start.getMonth(), start.getDate());
  const b = new Date(end.getFullYear(), end.getMonth(), end.getDate());
  const days = Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / 86_400_000);
  return Math.max(1, days);
}

export function openFields(init: EditorInit, now: Date): EditorFields {
  const start = init.start ?? defaultStart(now);
  const startTime = timeText(start);
  return {
    title: init.title ?? "",
    date: dateText(start),
    startTime,
    endTime: init.end ? timeText(init.end) : hhmm(minutesOf(startTime) + 30),
    allDay: init.allDay ?? false,
    days: init.allDay && init.end ? dayCount(start, init.end) : 1,
    location: init.location ?? "",
    guests: (init.guests ?? []).join(", "),
    color: init.color ?? "",
    category: init.category ?? "",
    meet: false,
    description: init.description ?? "",
  };
}

// A new start keeps the duration, taken within one day; an empty one counts as 30 minutes.
export function moveStart(fields: Pick<EditorFields, "startTime" | "endTime">, startTime: string): string {
  const old = (((minutesOf(fields.endTime) - minutesOf(fields.startTime)) % 1440) + 1440) % 1440;
  return hhmm(minutesOf(startTime) + (old === 0 ? 30 : old));
}

export const splitGuests = (text: string) =>
  text
    .split(/[,;\n]/)
    .map((g) => g.trim())
    .filter((g) => g !== "");

export function endDate(fields: Pick<EditorFields, "date" | "allDay" | "days" | "startTime" | "endTime">): string {
  if (fields.allDay) return addDays(fields.date, fields.days);
  return fields.endTime <= fields.startTime ? addDays(fields.date, 1) : fields.date;
}

export function buildEvent(fields: EditorFields, init: EditorInit, timeZone: string): NewEvent {
  const end = endDate(fields);
  const event: NewEvent = {
    title: fields.title.trim(),
    description: fields.description,
    location: fields.location,
    all_day: fields.allDay,
    start: fields.allDay ? fields.date : `${fields.date}T${fields.startTime}`,
    end: fields.allDay ? end : `${end}T${fields.endTime}`,
    time_zone: timeZone,
    attendees: splitGuests(fields.guests),
    meet: fields.meet && !init.hasMeet,
  };
  if (init.editId || init.viaCalendar) {
    event.color = fields.color;
    event.category = fields.category;
  }
  return event;
}

const bare = (address: string) => (/<([^>]+)>/.exec(address)?.[1] ?? address).trim().toLowerCase();

// The conversation's people not yet among the guests.
export function missingParticipants(participants: string[], guests: string): string[] {
  const have = splitGuests(guests).map((g) => g.toLowerCase());
  return participants.filter((p) => !have.some((g) => g.includes(bare(p))));
}

export const newCategoryId = (now: number) => `k${now.toString(36)}`;
export const categoryName = (name: string) => name.trim().slice(0, 40);
