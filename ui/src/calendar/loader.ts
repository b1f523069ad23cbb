// The calendar's loads: the cache first, then fresh in parallel; only the newest request may change the range.
import type { Api, CalendarEvent } from "../api";
import { errorText } from "../core/format";
import { classifyCalendarFailure, type CalendarProblem } from "../core/failures";

export interface LoadState {
  events: CalendarEvent[];
  today: CalendarEvent[];
  loading: boolean;
  problem: CalendarProblem | null;
  message: string;
}

export interface Window {
  from: number;
  to: number;
}

export function createLoader(api: Pick<Api, "calEvents">, update: (patch: Partial<LoadState>) => void) {
  let seq = 0;
  return async function load(range: Window, today: Window, cached: boolean): Promise<void> {
    const mine = ++seq;
    const latest = () => mine === seq;
    if (cached) {
      api.calEvents(range.from, range.to, false).then(
        (events) => latest() && update({ events }),
        () => undefined,
      );
      api.calEvents(today.from, today.to, false).then(
        (list) => update({ today: list }),
        () => undefined,
      );
    }
    update({ loading: true });
    const fresh = api.calEvents(range.from, range.to, true);
    const freshToday = api.calEvents(today.from, today.to, true);
    try {
      const [events, list] = await Promise.all([fresh, freshToday]);
      if (latest()) update({ events });
      update({ today: list, problem: null, message: "" });
    } catch (e) {
      if (latest()) {
        const { problem, message } = classifyCalendarFailure(errorText(e));
        update({ problem, message });
      }
    } finally {
      if (latest()) update({ loading: false });
    }
  };
}

const byStart = (a: CalendarEvent, b: CalendarEvent) => a.start - b.start;

// A changed event replaces its old copy or joins the list, sorted by start.
export function putEvent(list: CalendarEvent[], event: CalendarEvent): CalendarEvent[] {
  return [...list.filter((e) => e.id !== event.id), event].sort(byStart);
}

export function putToday(list: CalendarEvent[], event: CalendarEvent, today: Window): CalendarEvent[] {
  const overlaps = event.start < today.to && event.end > today.from;
  return overlaps ? putEvent(list, event) : list.filter((e) => e.id !== event.id);
}
