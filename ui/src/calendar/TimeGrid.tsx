// The day and week grid: all-day chips on top, then 24 hours of 48 px with the events in columns.
import { useEffect, useRef, useState } from "react";

import type { CalendarEvent } from "../api";
import { cn } from "../core/components";
import { formatTime, hourLabelOptions } from "../core/format";
import { localeTag } from "../core/i18n";
import { EventChip, mix, untitled } from "./EventChip";
import { layoutColumns } from "./layoutColumns";
import { blockOf, clip, dayPx, hourOfDay, hourPx, overlapsDay, sameDay, scrollTopFor, slotAt, slotPx, slotsToTimes } from "./range";

export interface GridProps {
  days: Date[];
  events: CalendarEvent[];
  now: Date;
  phone: boolean;
  colorOf: (e: CalendarEvent) => string;
  onOpen: (e: CalendarEvent, el: HTMLElement) => void;
  onCreate: (start: Date, end: Date) => void;
}

const weekend = (d: Date) => d.getDay() === 0 || d.getDay() === 6;

export function TimeGrid({ days, events, now, phone, colorOf, onOpen, onCreate }: GridProps) {
  const body = useRef<HTMLDivElement>(null);
  const [pick, setPick] = useState<{ day: number; a: number; b: number } | null>(null);
  const first = days[0].getTime();
  useEffect(() => {
    if (body.current) body.current.scrollTop = scrollTopFor(days, new Date());
    // Only when the first day changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [first]);

  const allDay = days.map((d) => events.filter((e) => e.all_day && overlapsDay(e, d)));
  const anyAllDay = allDay.some((l) => l.length > 0);
  const hourFormat = new Intl.DateTimeFormat(localeTag, hourLabelOptions());
  const short = new Intl.DateTimeFormat(localeTag, { weekday: "short" });
  const cols = `56px repeat(${days.length}, minmax(0, 1fr))`;

  const yOf = (e: React.PointerEvent) => e.clientY - e.currentTarget.getBoundingClientRect().top;

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-time-grid>
      {(!phone || anyAllDay) && (
        <div className="border-b border-border">
          {!phone && (
            <div className="grid" style={{ gridTemplateColumns: cols }}>
              <div />
              {days.map((d) => {
                const today = sameDay(d, now);
                return (
                  <div key={d.getTime()} className={cn("py-1 text-center text-xs", weekend(d) && !today && "bg-muted/50")} data-day-head>
                    <div className="text-muted-foreground">{short.format(d)}</div>
                    <div className={cn("mx-auto flex size-7 items-center justify-center rounded-full text-base", today && "bg-primary text-primary-foreground")}>{d.getDate()}</div>
                  </div>
                );
              })}
            </div>
          )}
          {anyAllDay && (
            <div className="grid" style={{ gridTemplateColumns: cols }} data-all-day-row>
              <div />
              {allDay.map((list, i) => (
                <div key={i} className="space-y-0.5 p-0.5">
                  {list.map((e) => (
                    <EventChip key={e.id} event={e} color={colorOf(e)} onOpen={(el) => onOpen(e, el)} />
                  ))}
                </div>
              ))}
            </div>
          )}
        </div>
      )}
      <div ref={body} className="min-h-0 flex-1 overflow-y-auto" data-grid-body>
        <div className="relative grid" style={{ gridTemplateColumns: cols, height: dayPx }}>
          <div className="relative">
            {Array.from({ length: 23 }, (_, i) => i + 1).map((h) => (
              <div key={h} className="absolute right-1 -translate-y-1/2 text-[10px] text-muted-foreground" style={{ top: h * hourPx }}>
                {hourFormat.format(new Date(2026, 0, 1, h))}
              </div>
            ))}
          </div>
          {days.map((d, di) => {
            const today = sameDay(d, now);
            const timed = layoutColumns(events.filter((e) => !e.all_day && overlapsDay(e, d)).map((e) => ({ ...clip(e, d), event: e })));
            return (
              <div
                key={d.getTime()}
                data-day-column={d.getDate()}
                className={cn("relative border-l border-border", today ? "bg-primary/5" : weekend(d) && "bg-muted/40")}
                onPointerDown={(e) => {
                  if (e.button !== 0 || (e.target as HTMLElement).closest("[data-event]")) return;
                  e.currentTarget.setPointerCapture?.(e.pointerId);
                  const slot = slotAt(yOf(e));
                  setPick({ day: di, a: slot, b: slot });
                }}
                onPointerMove={(e) => pick && pick.day === di && setPick({ ...pick, b: slotAt(yOf(e)) })}
                onPointerUp={() => {
                  if (!pick || pick.day !== di) return;
                  const { start, end } = slotsToTimes(d, pick.a, pick.b);
                  setPick(null);
                  onCreate(start, end);
                }}
              >
                {Array.from({ length: 24 }, (_, h) => (
                  <div key={h} className="absolute inset-x-0 border-t border-border/60" style={{ top: h * hourPx }} />
                ))}
                {pick && pick.day === di && (
                  <div className="absolute inset-x-1 rounded bg-primary/20" style={{ top: Math.min(pick.a, pick.b) * slotPx, height: (Math.abs(pick.a - pick.b) + 1) * slotPx }} />
                )}
                {timed.map(({ item, col, cols: n }) => {
                  const e = item.event;
                  const { top, height } = blockOf(e, d);
                  const color = colorOf(e);
                  const second = e.location ? ` · ${e.location}` : e.meet ? " · Meet" : "";
                  return (
                    <button
                      type="button"
                      key={e.id}
                      data-event={e.id}
                      data-raw
                      onClick={(ev) => onOpen(e, ev.currentTarget)}
                      className={cn(
                        "absolute overflow-hidden rounded border-l-[3px] px-1 text-left text-xs",
                        e.my_response === "declined" && "opacity-50",
                        e.my_response === "needsAction" && "border border-dashed",
                      )}
                      style={{
                        top,
                        height,
                        left: `calc(${(col / n) * 100}% + 2px)`,
                        width: `calc(${100 / n}% - 5px)`,
                        borderColor: color,
                        background: mix(color, 16, "var(--background, white)"),
                        color: mix(color, 55, "var(--foreground, black)"),
                      }}
                    >
                      <div className={cn("truncate font-medium", e.my_response === "declined" && "line-through")}>{e.title || untitled}</div>
                      {height > 32 && (
                        <div className="truncate">
                          {formatTime(e.start)}–{formatTime(e.end)}
                          {second}
                        </div>
                      )}
                    </button>
                  );
                })}
                {today && (
                  <div className="pointer-events-none absolute inset-x-0 h-0.5 bg-red-500" style={{ top: hourOfDay(now) * hourPx }} data-now-line>
                    <span className="absolute -left-1.5 -top-[5px] size-3 rounded-full bg-red-500" />
                  </div>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
