// Answers of the main fixture page for search, Ask-AI, sign-in codes, the managers and the calendar.
import type { CalendarEvent } from "../src/api";
import { calendarEvent } from "../src/testing/calendarEvent";

const start = Date.UTC(2026, 11, 14, 9);
const day = (h: number, m = 0, plus = 0) => {
  const d = new Date(start);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + plus, h, m).getTime();
};

const calEvent = (id: string, title: string, from: number, to: number, patch: Partial<CalendarEvent> = {}) =>
  calendarEvent({ id, title, start: from, end: to, link: "https://calendar.google.com/event?eid=1", organizer_self: true, organizer: "me@example.org", ...patch });

const events = [
  calEvent("e1", "Savaitės planavimas", day(9), day(10), { color: "7", location: "Salė A" }),
  calEvent("e2", "Pokalbis su klientu", day(9, 30), day(11), {
    organizer_self: false,
    my_response: "needsAction",
    meet: "https://meet.google.com/abc-defg-hij",
    attendees: [
      { email: "ona@example.org", name: "Ona Onaitė", response: "accepted", me: false, organizer: true },
      { email: "me@example.org", name: "", response: "needsAction", me: true, organizer: false },
    ],
  }),
  calEvent("e3", "Pietūs", day(12), day(13), { color: "5" }),
  calEvent("e4", "Konferencija", day(0, 0, 1), day(0, 0, 3), { all_day: true, color: "2" }),
  calEvent("e5", "Apžvalga", day(15), day(16, 30, 2), { color: "11" }),
];

export function searchCalendarAnswers(): Record<string, (args: Record<string, unknown>) => unknown> {
  return {
    search_remote: () => ({ items: [], next_page: null }),
    search_excerpts: () => ({}),
    login_codes: () => [{ message_id: "c1", thread_id: "t1", from: '"Bankas" <no-reply@bank.example>', subject: "Prisijungimo kodas", code: "482913", link: null, at: start }],
    ask_mail: () => ({
      answer: "Sutarėme dėl 4 800 € kainos [1], o darbus baigti iki vasario 15 d. [2].",
      sources: [
        { n: 1, account_id: "main", account_email: "me@example.org", thread_id: "t3", subject: "Pasiūlymas", from: "Ona <ona@example.org>", date_ms: start },
        { n: 2, account_id: "main", account_email: "me@example.org", thread_id: "t5", subject: "Terminai", from: "Jonas <jonas@example.org>", date_ms: start - 86_400_000 },
      ],
      searched: 12,
    }),
    suggest_projects: () => [
      { name: "Klientai", description: "Užsakovų laiškai" },
      { name: "Sąskaitos", description: "" },
    ],
    // As the core does: only the events that overlap the asked window, so "today" and the views agree.
    cal_events: ({ from, to }) => events.filter((e) => e.start < Number(to) && e.end > Number(from)),
  };
}
