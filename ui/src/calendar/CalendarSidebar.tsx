// The calendar's sidebar: the account menu, the mode switch, a mini month, the categories, the rest of today
// and the bottom bar; the menu and the bar are the main window's own.
import { ChevronDown, ChevronLeft, ChevronRight, Plus } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import type { CalendarEvent } from "../api";
import { Button, cn } from "../core/components";
import { formatTime } from "../core/format";
import { localeTag, translate } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { ModeSwitch } from "../mailbox/ModeSwitch";
import { CategoryList } from "./CategoryList";
import { untitled } from "./EventChip";
import { meetingLink } from "./meetingLink";
import { mondayOf, sameDay, viewRange, viewTitle, type CalView } from "./range";

// Lent by the main window: its account menu (with the calendar's words on the button) and its bottom bar.
export interface SidebarChrome {
  accountMenu: (p: { collapsed: boolean; word?: string; line?: string }) => ReactNode;
  bottomBar: (collapsed: boolean) => ReactNode;
}

export function CalendarSidebar({
  chrome,
  phone,
  address,
  anchor,
  view,
  today,
  colorOf,
  onPick,
  onNew,
  onOpen,
  collapsed,
}: {
  chrome: SidebarChrome;
  phone: boolean;
  address: string;
  anchor: Date;
  view: CalView;
  today: CalendarEvent[];
  colorOf: (e: CalendarEvent) => string;
  onPick: (day: Date) => void;
  onNew: () => void;
  onOpen: (e: CalendarEvent, el: HTMLElement) => void;
  collapsed: boolean;
}) {
  const { prefs, setPref } = usePrefs();
  const [month, setMonth] = useState(() => new Date(anchor.getFullYear(), anchor.getMonth(), 1));
  useEffect(() => {
    setMonth(new Date(anchor.getFullYear(), anchor.getMonth(), 1));
  }, [anchor]);
  if (collapsed)
    return (
      <aside className="flex w-[60px] shrink-0 flex-col items-center gap-2 border-r border-border pt-2" data-calendar-rail>
        <div>{chrome.accountMenu({ collapsed: true })}</div>
        <ModeSwitch />
        <Button size="icon-sm" variant="ghost" aria-label={translate("Naujas įvykis")} onClick={onNew}>
          <Plus className="size-4" />
        </Button>
        <div className="mt-auto w-full">{chrome.bottomBar(true)}</div>
      </aside>
    );
  const now = new Date();
  const days = viewRange("month", month).days;
  const week = mondayOf(anchor).getTime();
  const narrow = new Intl.DateTimeFormat(localeTag, { weekday: "narrow" });
  const rest = today.filter((e) => e.all_day || e.end > now.getTime());
  return (
    <aside className={cn("flex h-full shrink-0 flex-col border-r border-border", phone ? "w-full" : "w-[232px]")} data-calendar-sidebar>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-3">
        <div className="flex items-center gap-1">
          {chrome.accountMenu({ collapsed: false, word: phone ? "Brindlet" : "Kalendorius", line: address })}
          <ModeSwitch />
        </div>
        {!phone && (
          <Button onClick={onNew} className="w-full">
            <Plus className="size-4" />
            {translate("Naujas įvykis")}
          </Button>
        )}
        <div data-mini-month>
          <div className="flex items-center justify-between">
            <span className="text-sm font-medium" data-mini-title>
              {viewTitle("month", month)}
            </span>
            <div>
              <Button size="icon-sm" variant="ghost" className="size-6" aria-label={translate("Ankstesnis mėnuo")} onClick={() => setMonth(new Date(month.getFullYear(), month.getMonth() - 1, 1))}>
                <ChevronLeft className="size-3.5" />
              </Button>
              <Button size="icon-sm" variant="ghost" className="size-6" aria-label={translate("Kitas mėnuo")} onClick={() => setMonth(new Date(month.getFullYear(), month.getMonth() + 1, 1))}>
                <ChevronRight className="size-3.5" />
              </Button>
            </div>
          </div>
          <div className="grid grid-cols-7 text-center text-[10px] text-muted-foreground">
            {days.slice(0, 7).map((d) => (
              <span key={d.getTime()}>{narrow.format(d)}</span>
            ))}
          </div>
          <div className="grid grid-cols-7 text-center text-xs">
            {days.map((d) => {
              const inWeek = view === "week" && mondayOf(d).getTime() === week;
              const isToday = sameDay(d, now);
              const isAnchor = sameDay(d, anchor) && !isToday;
              return (
                <button
                  type="button"
                  key={d.getTime()}
                  onClick={() => onPick(d)}
                  className={cn(
                    "my-0.5 flex h-6 items-center justify-center",
                    d.getMonth() !== month.getMonth() && "text-muted-foreground/60",
                    inWeek && "bg-accent",
                    inWeek && d.getDay() === 1 && "rounded-l-full",
                    inWeek && d.getDay() === 0 && "rounded-r-full",
                  )}
                >
                  <span
                    className={cn(
                      "flex size-6 items-center justify-center rounded-full",
                      isToday && "bg-primary text-primary-foreground",
                      isAnchor && view === "month" && "ring-1 ring-primary",
                      isAnchor && view === "day" && "bg-slate-800 text-white",
                    )}
                  >
                    {d.getDate()}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
        <CategoryList />
        <div data-today-list>
          <button type="button" className="flex w-full items-center justify-between text-xs font-semibold uppercase text-muted-foreground" onClick={() => setPref("calTodayOpen", !prefs.calTodayOpen)}>
            {translate("Šiandien")}
            <ChevronDown className={cn("size-3.5 transition-transform", !prefs.calTodayOpen && "-rotate-90")} />
          </button>
          {prefs.calTodayOpen &&
            (rest.length === 0 ? (
              <p className="py-1 text-xs text-muted-foreground">{translate("Daugiau susitikimų šiandien nėra")}</p>
            ) : (
              rest.map((e) => (
                <button type="button" key={e.id} data-raw data-today-event={e.id} className="flex w-full gap-2 rounded p-1 text-left hover:bg-accent" onClick={(ev) => onOpen(e, ev.currentTarget)}>
                  <span className="w-1 shrink-0 rounded" style={{ background: colorOf(e) }} />
                  <span className="min-w-0">
                    <span className="block truncate text-sm">{e.title || translate(untitled)}</span>
                    <span className="block truncate text-xs text-muted-foreground">
                      {e.all_day ? translate("Visa diena") : `${formatTime(e.start)}–${formatTime(e.end)}`}
                      {meetingLink(e) ? " · Meet" : e.location ? ` · ${e.location}` : ""}
                    </span>
                  </span>
                </button>
              ))
            ))}
        </div>
      </div>
      {chrome.bottomBar(false)}
    </aside>
  );
}
