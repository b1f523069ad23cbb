// The "open-calendar" channel: the last start time waits for the calendar view to subscribe.
type Handler = (start: number) => void;

let handler: Handler | null = null;
let waiting: number | null = null;

export function deliverOpenCalendar(start: number): void {
  if (handler) handler(start);
  else waiting = start;
}

export function subscribeOpenCalendar(next: Handler): () => void {
  handler = next;
  if (waiting !== null) {
    const start = waiting;
    waiting = null;
    next(start);
  }
  return () => {
    if (handler === next) handler = null;
  };
}
