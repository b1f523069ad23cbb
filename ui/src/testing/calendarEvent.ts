// A calendar event with every field, for tests and fixture pages.
import type { CalendarEvent } from "../api";

export function calendarEvent(patch: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    id: "e",
    title: "T",
    start: 0,
    end: 0,
    all_day: false,
    start_date: "",
    end_date: "",
    location: "",
    description: "",
    meet: null,
    link: "",
    color: "",
    attendees: [],
    organizer_self: false,
    organizer: "",
    my_response: "",
    recurring: false,
    category: "",
    ...patch,
  };
}
