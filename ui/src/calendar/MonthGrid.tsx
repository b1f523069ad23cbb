// Six weeks of seven days: up to three chips (four dots on the phone) per day.
import type { CalendarEvent } from "../api";
import { cn } from "../core/components";
import { translate, localeTag } from "../core/i18n";
import { EventChip } from "./EventChip";
import { plusDays, sameDay } from "./range";

// Each day's events, all-day ones first, then by start; one pass over the sorted events.
export function eventsByDay(days: Date[], events: CalendarEvent[]): Map<number, CalendarEvent[]> {
  const bounds = days.map((d) => [d.getTime(), plusDays(d, 1).getTime()] as const);
  const sorted = [...events].sort((a, b) => Number(b.all_day) - Number(a.all_day) || a.start - b.start);
  const out = new Map<number, CalendarEvent[]>(bounds.map(([from]) => [from, []]));
  for (const e of sorted)
    for (const [from, to] of bounds) if (e.start < to && e.end > from) out.get(from)!.push(e);
  return out;
}

export function MonthGrid({
  days,
  anchor,
  events,
  now,
  phone,
  colorOf,
  onOpen,
  onOpenDay,
  onCreateDay,
}: {
  days: Date[];
  anchor: Date;
  events: CalendarEvent[];
  now: Date;
  phone: boolean;
  colorOf: (e: CalendarEvent) => string;
  onOpen: (e: CalendarEvent, el: HTMLElement) => void;
  onOpenDay: (day: Date) => void;
  onCreateDay: (day: Date) => void;
}) {
  const short = new Intl.DateTimeFormat(localeTag, { weekday: "short" });
  const perDay = eventsByDay(days, events);
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-month-grid>
      <div className="grid grid-cols-7 border-b border-border text-center text-xs text-muted-foreground">
        {days.slice(0, 7).map((d) => (
          <div key={d.getTime()} className="py-1">
            {short.format(d)}
          </div>
        ))}
      </div>
      <div className="grid min-h-0 flex-1 grid-cols-7 grid-rows-6">
        {days.map((d) => {
          const list = perDay.get(d.getTime()) ?? [];
          const other = d.getMonth() !== anchor.getMonth();
          const weekend = d.getDay() === 0 || d.getDay() === 6;
          return (
            <div
              key={d.getTime()}
              data-month-day={`${d.getMonth() + 1}-${d.getDate()}`}
              onClick={() => (phone ? onOpenDay(d) : onCreateDay(d))}
              className={cn("min-h-0 overflow-hidden border-b border-l border-border p-0.5", weekend && "bg-muted/40", other && "opacity-50")}
            >
              <button
                type="button"
                onClick={(e) => {
                  e.stopPropagation();
                  onOpenDay(d);
                }}
                className={cn("flex size-6 items-center justify-center rounded-full text-xs", sameDay(d, now) && "bg-primary text-primary-foreground")}
              >
                {d.getDate()}
              </button>
              {phone ? (
                <div className="flex justify-center gap-0.5">
                  {list.slice(0, 4).map((e) => (
                    <span key={e.id} className="size-1.5 rounded-full" style={{ background: colorOf(e) }} />
                  ))}
                </div>
              ) : (
                <div className="space-y-0.5">
                  {list.slice(0, 3).map((e) => (
                    <EventChip key={e.id} event={e} color={colorOf(e)} withTime onOpen={(el) => onOpen(e, el)} />
                  ))}
                  {list.length > 3 && (
                    <button
                      type="button"
                      className="px-1 text-xs text-muted-foreground hover:underline"
                      onClick={(e) => {
                        e.stopPropagation();
                        onOpenDay(d);
                      }}
                    >
                      {translate("dar {0}").replace("{0}", String(list.length - 3))}
                    </button>
                  )}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
