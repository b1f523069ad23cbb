// The phone's week above the day grid.
import type { CalendarEvent } from "../api";
import { cn } from "../core/components";
import { localeTag } from "../core/i18n";
import { overlapsDay, sameDay, viewRange } from "./range";

export function WeekStrip({ anchor, events, onPick }: { anchor: Date; events: CalendarEvent[]; onPick: (d: Date) => void }) {
  const now = new Date();
  const narrow = new Intl.DateTimeFormat(localeTag, { weekday: "narrow" });
  return (
    <div className="grid grid-cols-7 border-b border-border py-1 text-center" data-week-strip>
      {viewRange("week", anchor).days.map((d) => (
        <button type="button" key={d.getTime()} onClick={() => onPick(d)} className="flex flex-col items-center gap-0.5 text-xs">
          <span className="text-muted-foreground">{narrow.format(d)}</span>
          <span className={cn("flex size-7 items-center justify-center rounded-full", sameDay(d, anchor) && "bg-primary text-primary-foreground", !sameDay(d, anchor) && sameDay(d, now) && "text-primary")}>
            {d.getDate()}
          </span>
          <span className={cn("size-1 rounded-full", events.some((e) => overlapsDay(e, d)) ? "bg-muted-foreground" : "bg-transparent")} />
        </button>
      ))}
    </div>
  );
}
