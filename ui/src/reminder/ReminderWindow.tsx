// The small window of due meetings: one card per reminder, placed in the bottom-right corner.
import { ChevronDown } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import { api, type CalendarItem } from "../api";
import { Button } from "../core/components";
import { formatTime } from "../core/format";
import { translate } from "../core/i18n";
import { currentWindow, listen, popupMenu } from "../platform";
import { maxCards, placement, relativeTime, snoozeEntries, windowWidth } from "./entries";

const refreshMs = 20_000;

interface Reminder {
  id: string;
  title: string;
  start: number;
  end: number;
  location: string;
  link: string;
}

const asReminder = (c: CalendarItem): Reminder => ({
  id: String(c.id ?? ""),
  title: typeof c.title === "string" ? c.title : "",
  start: Number(c.start ?? 0),
  end: Number(c.end ?? 0),
  location: typeof c.location === "string" ? c.location : "",
  link: typeof c.link === "string" ? c.link : "",
});

const drag = (e: React.MouseEvent) => {
  if ((e.target as Element).closest("button")) return;
  void currentWindow().startDragging().catch(() => undefined);
};

export function ReminderWindow() {
  const [items, setItems] = useState<Reminder[] | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const root = useRef<HTMLDivElement>(null);

  const load = useCallback(() => {
    api.remindersList().then(
      (list) => {
        if (list.length === 0) void currentWindow().close().catch(() => undefined);
        setItems(list.map(asReminder));
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    load();
    const off = listen("reminders-changed", load);
    const timer = setInterval(() => setNow(Date.now()), refreshMs);
    return () => {
      clearInterval(timer);
      void off.then((f) => f());
    };
  }, [load]);

  // The window covers the header and the first three cards; the rest scroll.
  useLayoutEffect(() => {
    const el = root.current;
    if (!el || !items) return;
    const heightOf = (e: Element | null) => e?.getBoundingClientRect().height ?? 0;
    const header = heightOf(el.querySelector("[data-reminder-header]"));
    const cards = [...el.querySelectorAll("[data-reminder-card]")].slice(0, maxCards).reduce((h, c) => h + heightOf(c), 0);
    const height = Math.ceil(header + cards);
    if (height === 0) return;
    const w = currentWindow();
    void (async () => {
      try {
        await w.setSize(windowWidth, height);
        const monitor = await w.currentMonitor();
        if (monitor) {
          const at = placement(monitor, height);
          await w.setPosition(at.x, at.y);
        }
      } catch {
        // The window stays where the core put it.
      }
    })();
  }, [items]);

  const act = (p: Promise<unknown>) => void p.catch(() => undefined).then(load);
  // The window's native menu, just below the button; each entry's id is its minutes.
  const snooze = (r: Reminder, button: HTMLElement) => {
    const box = button.getBoundingClientRect();
    const entries = snoozeEntries(r.start, Date.now());
    void popupMenu(
      entries.map((e) => ({ id: String(e.minutes), text: e.label })),
      { x: box.left, y: box.bottom },
    ).then(
      (chosen) => {
        if (chosen !== null) act(api.reminderSnooze(r.id, Number(chosen)));
      },
      () => undefined,
    );
  };
  if (!items) return null;
  return (
    <div ref={root} className="flex h-screen flex-col overflow-hidden" data-reminder-window>
      {items.length > 1 && (
        <div className="flex items-center gap-2 border-b border-border px-3 py-2 text-sm" data-reminder-header onMouseDown={drag}>
          <span className="flex-1 font-medium">{translate("Priminimai: {0}").replace("{0}", String(items.length))}</span>
          <Button size="sm" variant="ghost" onClick={() => act(Promise.all(items.map((r) => api.reminderDismiss(r.id))))}>
            Uždaryti visus
          </Button>
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto">
        {items.map((r) => {
          const rel = relativeTime(r.start, now);
          return (
            <div key={r.id} className="flex gap-2 border-b border-border p-3" data-reminder-card={r.id} onMouseDown={drag}>
              <div className={rel.started ? "w-1 rounded bg-red-500" : "w-1 rounded bg-violet-500"} />
              <div className="min-w-0 flex-1 space-y-1">
                <div className="flex items-center gap-2 text-xs">
                  <span className={rel.started ? "rounded bg-red-100 px-1.5 text-red-700" : "rounded bg-muted px-1.5"} data-relative>
                    {rel.text}
                  </span>
                  <span className="text-muted-foreground">
                    {formatTime(r.start)}–{formatTime(r.end)}
                  </span>
                </div>
                <button type="button" title="Atidaryti kalendoriuje" className="block max-w-full truncate text-left font-medium" data-raw={r.title ? true : undefined} onClick={() => act(api.reminderOpenCalendar(r.start))}>
                  {r.title || "(be pavadinimo)"}
                </button>
                {r.location && !/^(https?:\/\/|www\.)/i.test(r.location) && <div className="truncate text-xs text-muted-foreground" data-raw>{r.location}</div>}
                <div className="flex gap-1">
                  {r.link && (
                    <Button size="sm" onClick={() => act(api.openLink(r.link).then(() => api.reminderDismiss(r.id)))}>
                      {"Prisijungti\u200b"}
                    </Button>
                  )}
                  <Button size="sm" variant="outline" onClick={(e) => snooze(r, e.currentTarget)}>
                    {translate("Atidėti…").replace(/…$/, "")}
                    <ChevronDown className="size-3" />
                  </Button>
                  <Button size="sm" variant="ghost" onClick={() => act(api.reminderDismiss(r.id))}>
                    Uždaryti
                  </Button>
                </div>
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}
