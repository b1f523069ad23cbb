// A test-only page: the calendar's pure pieces and the month grid, for the fixture browser test and the benchmark.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

import type { CalendarEvent } from "../src/api";
import { calendarEvent } from "../src/testing/calendarEvent";
import { layoutColumns } from "../src/calendar/layoutColumns";
import { MonthGrid } from "../src/calendar/MonthGrid";
import { plainDescription } from "../src/calendar/plainDescription";
import { viewRange } from "../src/calendar/range";

declare global {
  interface Window {
    calendarFixture: {
      plainDescription(html: string): string;
      // ms per layout of n events of one day, and ms per sorting the same events.
      layoutBench(n: number, rounds: number): { layout: number; floor: number };
      // ms per render of the month grid with n events, and with none.
      monthBench(n: number, rounds: number): { month: number; empty: number };
    };
  }
}

const day = new Date(2026, 4, 4);
const at = (minutes: number) => new Date(2026, 4, 4, 0, minutes).getTime();

const sampleEvent = (i: number, start: number, end: number) => calendarEvent({ id: `e${i}`, title: `Įvykis ${i}`, start, end, color: String(1 + (i % 11)), organizer_self: true });

const dayEvents = (n: number) => Array.from({ length: n }, (_, i) => ({ start: at((i * 37) % 1380), end: at(((i * 37) % 1380) + 30 + (i % 5) * 15) }));

function time(rounds: number, run: () => void): number {
  const started = performance.now();
  for (let i = 0; i < rounds; i++) run();
  return (performance.now() - started) / rounds;
}

const holder = document.getElementById("root")!;
const root = createRoot(holder);
const range = viewRange("month", day);

function renderMonth(events: CalendarEvent[]): void {
  flushSync(() => root.render(<MonthGrid key={Math.random()} days={range.days} anchor={day} events={events} now={day} phone={false} colorOf={() => "#4a86e8"} onOpen={() => undefined} onOpenDay={() => undefined} onCreateDay={() => undefined} />));
}

window.calendarFixture = {
  plainDescription,
  layoutBench(n, rounds) {
    const events = dayEvents(n);
    return {
      layout: time(rounds, () => layoutColumns(events)),
      floor: time(rounds, () => [...events].sort((a, b) => a.start - b.start || b.end - a.end)),
    };
  },
  monthBench(n, rounds) {
    const events = Array.from({ length: n }, (_, i) => {
      const start = range.from + ((i * 7919) % 42) * 86_400_000 + 9 * 3_600_000;
      return sampleEvent(i, start, start + 3_600_000);
    });
    return { month: time(rounds, () => renderMonth(events)), empty: time(rounds, () => renderMonth([])) };
  },
};
