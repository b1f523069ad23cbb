// The focus dialog and the full-window focus overlay.
import { Check, Moon } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { ThreadRow } from "../../api";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle, cn } from "../../core/components";
import { displayName } from "../../core/format";
import { translate } from "../../core/i18n";
import { readStorage, usePrefs, writeStorage, type Focus } from "../../core/prefs";
import { rowCategory } from "../../mailbox/folders";
import { usePage, usePageView } from "../../mailbox/page";
import {
  fiveMore,
  formatLeft,
  isFinished,
  isPaused,
  pause,
  peekMs,
  playChime,
  presets,
  resume,
  sessionMinutes,
  startSession,
  timeLeft,
  trayLabel,
} from "./session";

export function FocusDialog() {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const [preset, setPreset] = useState<number | null>(null);
  const [typed, setTyped] = useState("");
  useEffect(() => {
    if (!s.focusDialogOpen) return;
    const known = (presets as readonly number[]).includes(prefs.focusMins);
    setPreset(known ? prefs.focusMins : null);
    setTyped(known ? "" : String(prefs.focusMins));
  }, [s.focusDialogOpen, prefs.focusMins]);
  const length = typed !== "" ? Number(typed) : preset;
  const close = () => page.store.set({ focusDialogOpen: false });
  const start = () => {
    if (length === null) return;
    const session = startSession(length, page.clock.now());
    setPref("focusMins", session.dur / 60_000);
    setPref("focus", session);
    close();
  };
  return (
    <Dialog open={s.focusDialogOpen} onOpenChange={(o) => !o && close()}>
      <DialogContent widthClass="max-w-sm">
        <Moon className="size-6 text-violet-600" />
        <DialogTitle>Susikaupimas</DialogTitle>
        <DialogDescription>Paštas pasislėps, o laiškų pranešimai bus nutildyti. Susitikimų priminimai bus rodomi.</DialogDescription>
        <div className="flex items-center gap-2">
          {presets.map((m) => (
            <Button key={m} size="sm" variant={preset === m && typed === "" ? "default" : "outline"} onClick={() => (setPreset(m), setTyped(""))}>
              {m} min.
            </Button>
          ))}
          <input
            inputMode="numeric"
            aria-label="min."
            placeholder="…"
            value={typed}
            onChange={(e) => setTyped(e.currentTarget.value.replace(/\D/g, "").slice(0, 3))}
            className="w-14 rounded border border-slate-300 px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-800"
          />
          <span className="text-sm">min.</span>
        </div>
        <Button disabled={length === null} onClick={start}>
          Pradėti
        </Button>
      </DialogContent>
    </Dialog>
  );
}

const doneKey = "bq-focus-done";

export function FocusOverlay() {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const focus = prefs.focus;
  const [now, setNow] = useState(() => page.clock.now());
  const [peekUntil, setPeekUntil] = useState(0);
  const [newRows, setNewRows] = useState<ThreadRow[] | null>(null);
  const latest = useRef({ unread: s.inboxUnread, menuBar: prefs.menuBarUnread });
  latest.current = { unread: s.inboxUnread, menuBar: prefs.menuBarUnread };

  useEffect(() => {
    if (!focus) return;
    setNow(page.clock.now());
    const timer = page.clock.setInterval(() => setNow(page.clock.now()), 1000);
    return () => page.clock.clearInterval(timer);
  }, [focus, page.clock]);

  const finished = focus ? isFinished(focus, now) : false;
  const tray = focus && !finished ? trayLabel(focus, now) : null;
  useEffect(() => {
    if (tray === null) return;
    page.api.setTrayUnread(latest.current.menuBar ? latest.current.unread : null, tray).catch(() => undefined);
  }, [tray, s.inboxUnread, prefs.menuBarUnread, page.api]);

  // The finish runs once per end time, across restarts too.
  useEffect(() => {
    if (!focus || !finished) return;
    if (readStorage(doneKey) === String(focus.until)) {
      if (newRows === null) void loadNew(focus);
      return;
    }
    writeStorage(doneKey, String(focus.until));
    setPeekUntil(0);
    playChime();
    const { unread, menuBar } = latest.current;
    page.api.setTrayUnread(menuBar ? unread : null, null).catch(() => undefined);
    const body = focus.task ? `${translate("Baigta")}: ${focus.task}` : translate("Susikaupimas baigtas – laikas pažiūrėti paštą");
    page.api.notifyText(translate("Susikaupimas"), body).catch(() => undefined);
    void loadNew(focus);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [finished, focus?.until]);

  async function loadNew(f: Focus) {
    const rows = await page.api.listMessages("inbox", "").catch(() => []);
    setNewRows(rows.filter((r) => r.internal_date >= f.start));
  }

  if (!focus) return null;
  const end = () => {
    setPref("focus", null);
    setNewRows(null);
    setPeekUntil(0);
  };
  const left = timeLeft(focus, now);
  const paused = isPaused(focus);

  if (!finished && peekUntil > now) {
    return (
      <button
        type="button"
        onClick={() => setPeekUntil(0)}
        className="fixed right-4 bottom-4 z-50 flex items-center gap-2 rounded-full bg-slate-900 px-4 py-2 text-sm text-white shadow-lg"
      >
        <Moon className="size-4" />
        {formatLeft(left)} · <span>Grįžti į susikaupimą</span> ({formatLeft(peekUntil - now)})
      </button>
    );
  }

  const progress = Math.min(1, Math.max(0, 1 - left / focus.dur));
  const circumference = 2 * Math.PI * 124;
  return (
    <div role="dialog" aria-modal aria-label="Susikaupimas" data-focus-overlay className="fixed inset-0 z-40 flex flex-col items-center justify-center gap-4 bg-slate-950 text-white">
      {finished ? (
        <FinishedView
          focus={focus}
          rows={newRows}
          onOpen={(row) => {
            end();
            page.openThread(row);
          }}
          onBack={end}
          onMore={() => {
            setNewRows(null);
            setPref("focus", fiveMore(focus, page.clock.now()));
          }}
        />
      ) : (
        <>
          <p className="text-sm tracking-widest text-muted-foreground uppercase">Susikaupimas</p>
          <svg width="296" height="296" viewBox="0 0 296 296" className="-rotate-90">
            <circle cx="148" cy="148" r="124" fill="none" stroke="rgb(255 255 255 / 0.1)" strokeWidth="5" />
            <circle
              cx="148"
              cy="148"
              r="124"
              fill="none"
              stroke="#a78bfa"
              strokeWidth="5"
              strokeLinecap="round"
              strokeDasharray={circumference}
              strokeDashoffset={circumference * (1 - progress)}
            />
            <circle
              cx={148 + 124 * Math.cos(progress * 2 * Math.PI)}
              cy={148 + 124 * Math.sin(progress * 2 * Math.PI)}
              r="7"
              fill="#c4b5fd"
              style={{ filter: "drop-shadow(0 0 6px #a78bfa)" }}
            />
          </svg>
          <div className="-mt-[200px] mb-[110px] text-center">
            <div data-focus-left className={cn("text-5xl font-light tabular-nums", paused && "animate-pulse")}>
              {formatLeft(left)}
            </div>
            <div className="text-sm text-muted-foreground">{paused ? "Pristabdyta" : "liko"}</div>
          </div>
          {focus.task && <h2 className="text-xl">{focus.task}</h2>}
          <div className="flex gap-2">
            <Button variant="secondary" onClick={() => setPref("focus", paused ? resume(focus, page.clock.now()) : pause(focus, page.clock.now()))}>
              {paused ? "Tęsti" : "Pauzė"}
            </Button>
            <Button variant="outline" className="text-slate-900" onClick={end}>
              Baigti
            </Button>
          </div>
          <button type="button" className="text-sm text-violet-300 underline" onClick={() => setPeekUntil(page.clock.now() + peekMs)}>
            Žvilgtelėti į paštą
          </button>
          <p className="absolute bottom-4 text-xs text-muted-foreground">Laiškų pranešimai nutildyti · susitikimų priminimai rodomi</p>
        </>
      )}
    </div>
  );
}

function FinishedView({ focus, rows, onOpen, onBack, onMore }: { focus: Focus; rows: ThreadRow[] | null; onOpen: (row: ThreadRow) => void; onBack: () => void; onMore: () => void }) {
  const minutes = String(sessionMinutes(focus));
  const people = rows?.filter((r) => rowCategory(r.category) === "people") ?? [];
  let summary = "…";
  if (rows && rows.length === 0) summary = translate("Per {0} min. naujų laiškų neatėjo").replace("{0}", minutes);
  else if (rows) {
    summary = translate("Per {0} min. atėjo laiškų: {1}").replace("{0}", minutes).replace("{1}", String(rows.length));
    if (people.length > 0) summary += ` · ${translate("nuo žmonių: {0}").replace("{0}", String(people.length))}`;
  }
  const listed = rows ? [...people, ...rows.filter((r) => !people.includes(r))].slice(0, 6) : [];
  return (
    <>
      <Check className="size-10 text-emerald-400" />
      <h2 className="text-2xl font-semibold">Susikaupimas baigtas</h2>
      {focus.task && <p>{focus.task}</p>}
      <p className="text-sm text-slate-300" data-focus-summary>
        {summary}
      </p>
      <div className="flex w-96 flex-col gap-1">
        {listed.map((row, i) => (
          <button
            key={row.thread_id}
            type="button"
            onClick={() => onOpen(row)}
            className="animate-in fade-in rounded-md bg-white/5 px-3 py-2 text-left text-sm hover:bg-white/10"
            style={{ animationDelay: `${250 + i * 70}ms`, animationFillMode: "both" }}
          >
            <span data-raw className={cn(row.is_unread && "font-semibold")}>
              {displayName(row.from_addr)}
            </span>
            {rowCategory(row.category) === "people" && <span className="ml-2 inline-block size-1.5 rounded-full bg-violet-400" />}
            <span data-raw className="block truncate text-muted-foreground">
              {row.summary || row.subject || row.snippet}
            </span>
          </button>
        ))}
      </div>
      <div className="flex gap-2">
        <Button onClick={onBack}>Grįžti į paštą</Button>
        <Button variant="outline" className="text-slate-900" onClick={onMore}>
          Dar 5 min.
        </Button>
      </div>
    </>
  );
}
