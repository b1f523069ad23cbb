// What the event card offers: the answer section, the notify box and what a delete sends.
import type { CalendarAttendee, CalendarEvent } from "../api";

type Ev = Pick<CalendarEvent, "organizer_self" | "attendees" | "my_response" | "end">;

export const isGuest = (e: Ev) => !e.organizer_self && e.attendees.some((a) => a.me);
export const organisesWithGuests = (e: Ev) => e.organizer_self && e.attendees.length > 1;
export const guestComing = (e: Ev) => isGuest(e) && e.my_response !== "declined";
export const hasEnded = (e: Ev, now: number) => e.end < now;
export const isAnswered = (e: Ev) => ["accepted", "tentative", "declined"].includes(e.my_response);

export type NotifyBox = "attendees" | "organizer" | null;
export const notifyBox = (e: Ev): NotifyBox => (organisesWithGuests(e) ? "attendees" : guestComing(e) ? "organizer" : null);

// The steps of a delete: a decline first for a guest still coming, then the delete with or without notices.
export function deletePlan(e: Ev, ticked: boolean): { decline: boolean; notify: boolean } {
  return { decline: guestComing(e) && ticked, notify: organisesWithGuests(e) && ticked };
}

export const attendeesShown = 5;
export function attendeeRows(list: CalendarAttendee[]): { rows: CalendarAttendee[]; more: number } {
  return { rows: list.slice(0, attendeesShown), more: Math.max(0, list.length - attendeesShown) };
}
