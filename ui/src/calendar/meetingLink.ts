// The event's video meeting: its own link, else the first join link of a known service in the location or description.
import type { CalendarEvent } from "../api";

const services = [
  /https:\/\/teams\.microsoft\.com\/(?:l\/meetup-join|meet)\/[^\s"'<>)]*/i,
  /https:\/\/(?:[a-z0-9-]+\.)*zoom\.us\/j\/[^\s"'<>)]*/i,
  /https:\/\/(?:[a-z0-9-]+\.)*webex\.com\/(?:meet|join)\/[^\s"'<>)]*/i,
  /https:\/\/meet\.google\.com\/[^\s"'<>)]*/i,
];

export function meetingLink(e: Pick<CalendarEvent, "meet" | "location" | "description">): string | null {
  if (e.meet) return e.meet;
  const text = `${e.location} ${e.description}`;
  let best: { at: number; link: string } | null = null;
  for (const service of services) {
    const m = service.exec(text);
    if (m && (!best || m.index < best.at)) best = { at: m.index, link: m[0] };
  }
  return best?.link ?? null;
}
