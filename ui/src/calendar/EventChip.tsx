import type { CalendarEvent } from "../api";
import { cn } from "../core/components";
import { formatTime } from "../core/format";

export const untitled = "(be pavadinimo)";
export const mix = (color: string, pct: number, into: string) => `color-mix(in srgb, ${color} ${pct}%, ${into})`;

export function EventChip({ event, color, withTime, onOpen }: { event: CalendarEvent; color: string; withTime?: boolean; onOpen: (el: HTMLElement) => void }) {
  const timed = withTime && !event.all_day;
  return (
    <button
      type="button"
      data-raw
      data-event={event.id}
      onClick={(e) => {
        e.stopPropagation();
        onOpen(e.currentTarget);
      }}
      className={cn("flex w-full items-center gap-1 truncate rounded px-1 text-left text-xs leading-5", event.my_response === "declined" && "line-through opacity-50")}
      style={timed ? undefined : { background: mix(color, 18, "var(--background, white)"), color: mix(color, 55, "var(--foreground, black)") }}
    >
      {timed && <span className="size-2 shrink-0 rounded-full" style={{ background: color }} />}
      {timed && <span className="shrink-0 text-muted-foreground">{formatTime(event.start)}</span>}
      <span className="truncate">{event.title || untitled}</span>
    </button>
  );
}
