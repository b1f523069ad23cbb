// The calendar mode: day, week and month views of the Google calendar, from the cache first and then fresh.
import { ChevronLeft, ChevronRight, Menu, Plus, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { api, type CalendarEvent } from "../api";
import { Button, cn, Tip, useNarrowScreen } from "../core/components";
import { errorText } from "../core/format";
import { translate } from "../core/i18n";
import { readStorage, usePrefs, writeStorage } from "../core/prefs";
import { toast } from "../core/toast";
import { startDragging } from "../core/dragRegion";
import { subscribeOpenCalendar } from "../mailbox/refresh/openCalendar";
import { onWindowFocus } from "../platform";
import { CalendarSidebar, type SidebarChrome } from "./CalendarSidebar";
import type { EditorInit } from "./editorLogic";
import { EventEditor } from "./EventEditor";
import { eventColor, isShown } from "./eventColor";
import { EventPopover } from "./EventPopover";
import { createLoader, putEvent, putToday, type LoadState } from "./loader";
import { MonthGrid } from "./MonthGrid";
import { plainDescription } from "./plainDescription";
import { cardPlace, midnight, phoneNewStart, plusDays, step, swipeDirection, viewRange, viewTitle, type CalView, type Place } from "./range";
import { TimeGrid } from "./TimeGrid";
import { WeekStrip } from "./WeekStrip";

export const viewKey = "bq-cal-view";
export const refreshMs = 180_000;
const views: CalView[] = ["day", "week", "month"];
const storedView = (): CalView => {
  const v = readStorage(viewKey);
  return views.includes(v as CalView) ? (v as CalView) : "week";
};

// Keys belong to the calendar only outside fields, dialogs and the editor.
export function calendarKeyAllowed(e: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "altKey" | "target">, editorOpen: boolean, doc: Document = document): boolean {
  if (e.metaKey || e.ctrlKey || e.altKey || editorOpen) return false;
  const el = e.target as HTMLElement | null;
  if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" || el.isContentEditable)) return false;
  return doc.querySelector('[role="dialog"]') === null;
}

export const editFields = (e: CalendarEvent): EditorInit => ({
  editId: e.id,
  title: e.title,
  description: plainDescription(e.description),
  location: e.location,
  start: new Date(e.start),
  end: new Date(e.end),
  allDay: e.all_day,
  guests: e.attendees.filter((a) => !a.me).map((a) => (a.name ? `${a.name} <${a.email}>` : a.email)),
  hasMeet: Boolean(e.meet),
  color: e.color,
  category: e.category,
});

export default function CalendarView({ address = "", collapsed = false, chrome }: { address?: string; collapsed?: boolean; chrome: SidebarChrome }) {
  const { prefs } = usePrefs();
  const phone = useNarrowScreen();
  const [desktopView, setDesktopView] = useState<CalView>(storedView);
  const [phoneView, setPhoneView] = useState<"day" | "month">("day");
  const view: CalView = phone ? phoneView : desktopView;
  const [anchor, setAnchor] = useState(() => midnight(new Date()));
  const [data, setData] = useState<LoadState>({ events: [], today: [], loading: false, problem: null, message: "" });
  const [now, setNow] = useState(() => new Date());
  const [card, setCard] = useState<{ event: CalendarEvent; place: Place } | null>(null);
  const [editor, setEditor] = useState<EditorInit | null>(null);
  const [drawer, setDrawer] = useState(false);
  const range = useMemo(() => viewRange(view, anchor), [view, anchor]);
  const todayWindow = useMemo(() => {
    const t = midnight(now);
    return { from: t.getTime(), to: plusDays(t, 1).getTime() };
  }, [now]);

  const loader = useMemo(() => createLoader(api, (patch) => setData((d) => ({ ...d, ...patch }))), []);
  const current = useRef({ range, todayWindow });
  current.current = { range, todayWindow };
  const load = useCallback((cached: boolean) => void loader(current.current.range, current.current.todayWindow, cached), [loader]);

  useEffect(() => {
    load(true);
  }, [load, range.from, range.to, address]);
  useEffect(() => {
    const refresh = window.setInterval(() => load(false), refreshMs);
    const clock = window.setInterval(() => setNow(new Date()), 60_000);
    const unfocus = onWindowFocus(() => load(false));
    return () => {
      window.clearInterval(refresh);
      window.clearInterval(clock);
      void unfocus.then((f) => f());
    };
  }, [load]);
  useEffect(
    () =>
      subscribeOpenCalendar((start) => {
        setCard(null);
        setAnchor(midnight(new Date(start)));
      }),
    [],
  );

  const choose = (v: CalView) => {
    if (phone) setPhoneView(v === "month" ? "month" : "day");
    else {
      setDesktopView(v);
      writeStorage(viewKey, v);
    }
  };
  const move = (dir: 1 | -1, by: CalView = view) => {
    setCard(null);
    setAnchor((a) => step(by, a, dir));
  };
  const goToday = () => setAnchor(midnight(new Date()));

  const editorOpen = editor !== null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!calendarKeyAllowed(e, editorOpen)) return;
      const handled: Record<string, () => void> = {
        t: goToday,
        d: () => choose("day"),
        w: () => choose("week"),
        m: () => choose("month"),
        Escape: () => setCard(null),
        ArrowLeft: () => move(-1),
        ArrowRight: () => move(1),
      };
      const run = handled[e.key];
      if (!run) return;
      e.preventDefault();
      run();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const swipeStart = useRef<{ x: number; y: number } | null>(null);
  const swipe = (by: CalView) => ({
    onPointerDown: (e: React.PointerEvent) => phone && (swipeStart.current = { x: e.clientX, y: e.clientY }),
    onPointerUp: (e: React.PointerEvent) => {
      const s = swipeStart.current;
      swipeStart.current = null;
      if (!s || !phone) return;
      const dir = swipeDirection(e.clientX - s.x, e.clientY - s.y);
      if (dir !== 0) move(dir, by);
    },
  });

  const colorOf = (e: CalendarEvent) => eventColor(e, prefs);
  const shown = data.events.filter((e) => isShown(e, prefs));
  const todayShown = data.today.filter((e) => isShown(e, prefs));

  const openCard = (event: CalendarEvent, el: HTMLElement) => {
    setDrawer(false);
    setCard({ event, place: cardPlace(el.getBoundingClientRect(), { width: window.innerWidth, height: window.innerHeight }) });
  };
  const openEditor = (init: EditorInit) => {
    setCard(null);
    setEditor(init);
  };
  const changed = (event: CalendarEvent) => {
    setData((d) => ({ ...d, events: putEvent(d.events, event), today: putToday(d.today, event, todayWindow) }));
    setCard(null);
  };
  const deleted = (id: string) => {
    setData((d) => ({ ...d, events: d.events.filter((e) => e.id !== id), today: d.today.filter((e) => e.id !== id) }));
    setCard(null);
  };
  const grant = async () => {
    try {
      await api.calendarLogin(null);
      load(false);
    } catch (e) {
      toast.error(errorText(e));
    }
  };
  const pickDay = (d: Date) => {
    setAnchor(midnight(d));
    setCard(null);
    setDrawer(false);
    if (phone) setPhoneView("day");
  };
  const openDay = (d: Date) => {
    setAnchor(midnight(d));
    if (phone) setPhoneView("day");
    else choose("day");
  };

  const title = viewTitle(view, anchor, phone);
  const sidebar = (
    <CalendarSidebar
      chrome={chrome}
      phone={phone}
      address={address}
      anchor={anchor}
      view={view}
      today={todayShown}
      colorOf={colorOf}
      onPick={pickDay}
      onNew={() => openEditor({ viaCalendar: true })}
      onOpen={openCard}
      collapsed={collapsed && !phone}
    />
  );

  return (
    <div className="flex h-full min-h-0" data-calendar-view data-view={view} data-phone={phone || undefined}>
      {!phone && sidebar}
      {phone && drawer && (
        <div className="fixed inset-0 z-30 bg-black/40" onClick={() => setDrawer(false)}>
          <div className="h-full w-[85%] max-w-[340px] bg-background" onClick={(e) => e.stopPropagation()}>
            {sidebar}
          </div>
        </div>
      )}
      <main className="flex min-w-0 flex-1 flex-col">
        <header onMouseDown={startDragging} className="flex items-center gap-2 border-b border-border px-3 py-2">
          {phone ? (
            <>
              <Button size="icon-sm" variant="ghost" aria-label={translate("Meniu")} onClick={() => setDrawer(true)}>
                <Menu className="size-4" />
              </Button>
              <button type="button" className="flex-1 text-left text-base font-semibold" data-raw data-calendar-title onClick={() => setPhoneView(phoneView === "day" ? "month" : "day")}>
                {title}
              </button>
              {view === "month" && (
                <>
                  <Button size="icon-sm" variant="ghost" aria-label={translate("Atgal")} onClick={() => move(-1)}>
                    <ChevronLeft className="size-4" />
                  </Button>
                  <Button size="icon-sm" variant="ghost" aria-label={translate("Pirmyn")} onClick={() => move(1)}>
                    <ChevronRight className="size-4" />
                  </Button>
                </>
              )}
              {view !== "month" && <SyncButton loading={data.loading} onClick={() => load(false)} />}
              <Button size="sm" variant="outline" onClick={goToday}>
                {translate("Šiandien")}
              </Button>
            </>
          ) : (
            <>
              <Button size="sm" variant="outline" onClick={goToday}>
                {translate("Šiandien")}
              </Button>
              <Tip label={translate("Atgal (←)")}>
                <Button size="icon-sm" variant="ghost" aria-label={translate("Atgal")} onClick={() => move(-1)}>
                  <ChevronLeft className="size-4" />
                </Button>
              </Tip>
              <Tip label={translate("Pirmyn (→)")}>
                <Button size="icon-sm" variant="ghost" aria-label={translate("Pirmyn")} onClick={() => move(1)}>
                  <ChevronRight className="size-4" />
                </Button>
              </Tip>
              <h1 className="flex-1 text-lg font-semibold" data-raw data-calendar-title>
                {title}
              </h1>
              <SyncButton loading={data.loading} onClick={() => load(false)} />
              <div className="flex rounded-md border border-border p-0.5">
                {(
                  [
                    ["day", "Diena", "D"],
                    ["week", "Savaitė", "W"],
                    ["month", "Mėnuo", "M"],
                  ] as const
                ).map(([v, label, key]) => (
                  <Tip key={v} label={`${translate(label)} (${key})`}>
                    <button type="button" aria-pressed={view === v} onClick={() => choose(v)} className={cn("rounded px-2 py-0.5 text-sm", view === v && "bg-accent font-medium")} data-view-button={v}>
                      {translate(label)}
                    </button>
                  </Tip>
                ))}
              </div>
            </>
          )}
        </header>
        {data.problem && (
          <div className="flex items-center gap-2 border-b border-amber-300 bg-amber-50 px-3 py-2 text-sm dark:bg-amber-950/30" data-calendar-problem={data.problem}>
            {data.problem === "permission" ? (
              <>
                <span className="flex-1">{translate("Kad matytum kalendorių, leisk Brindlet naudoti Google Calendar")}</span>
                <Button size="sm" onClick={() => void grant()}>
                  {translate("Suteikti prieigą")}
                </Button>
              </>
            ) : data.problem === "no_account" ? (
              <span>{translate("Kalendoriui reikia prijungtos Gmail paskyros")}</span>
            ) : (
              <>
                <span className="flex-1" data-raw>
                  {data.message}
                </span>
                <Button size="sm" variant="outline" onClick={() => load(false)}>
                  {translate("Bandyti dar kartą")}
                </Button>
              </>
            )}
          </div>
        )}
        {phone && view === "day" && (
          <div {...swipe("week")}>
            <WeekStrip anchor={anchor} events={shown} onPick={(d) => setAnchor(midnight(d))} />
          </div>
        )}
        <div className="flex min-h-0 flex-1 flex-col" {...swipe(view === "month" ? "month" : "day")}>
          {view === "month" ? (
            <MonthGrid
              days={range.days}
              anchor={anchor}
              events={shown}
              now={now}
              phone={phone}
              colorOf={colorOf}
              onOpen={openCard}
              onOpenDay={openDay}
              onCreateDay={(d) => openEditor({ viaCalendar: true, start: new Date(d.getFullYear(), d.getMonth(), d.getDate(), 10), end: new Date(d.getFullYear(), d.getMonth(), d.getDate(), 11), allDay: false })}
            />
          ) : (
            <TimeGrid days={range.days} events={shown} now={now} phone={phone} colorOf={colorOf} onOpen={openCard} onCreate={(start, end) => openEditor({ viaCalendar: true, start, end, allDay: false })} />
          )}
        </div>
      </main>
      {phone && (
        <Button
          aria-label={translate("Naujas įvykis")}
          className="fixed bottom-5 right-5 z-20 size-12 rounded-full shadow-lg"
          onClick={() => {
            if (view === "month") return openEditor({ viaCalendar: true });
            const start = phoneNewStart(anchor, new Date());
            openEditor({ viaCalendar: true, start, end: new Date(start.getTime() + 3_600_000), allDay: false });
          }}
        >
          <Plus className="size-5" />
        </Button>
      )}
      {card && (
        <EventPopover
          event={card.event}
          place={card.place}
          color={colorOf(card.event)}
          categories={prefs.calCategories}
          api={api}
          onClose={() => setCard(null)}
          onEdit={() => openEditor(editFields(card.event))}
          onDeleted={() => deleted(card.event.id)}
          onChanged={changed}
        />
      )}
      <EventEditor open={editorOpen} init={editor ?? {}} onClose={() => setEditor(null)} onSaved={changed} />
    </div>
  );
}

function SyncButton({ loading, onClick }: { loading: boolean; onClick: () => void }) {
  return (
    <Tip label={translate("Sinchronizuoti su Google Calendar")}>
      <Button size="icon-sm" variant="ghost" aria-label={translate("Sinchronizuoti")} onClick={onClick}>
        <RefreshCw className={cn("size-4", loading && "animate-spin")} />
      </Button>
    </Tip>
  );
}
