// Moment choosers on the shared popover: a day, a time of day, a send-later or snooze moment, a follow-up.
import { Bell, Calendar, Check, ChevronLeft, ChevronRight, Clock } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { Button, type ButtonSize, type ButtonVariant, cn, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { formatMonthDayTime, formatTime, numericDate, snoozePresets } from "../core/format";
import { localeTag, translate } from "../core/i18n";
import { currentEntry, customStart, dateValue, followUpOptions, momentOf, monthGrid, parseDateValue, parseTyped, timeEntries } from "./time";

const upper = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const fmt = (d: Date, o: Intl.DateTimeFormatOptions) => new Intl.DateTimeFormat(localeTag, o).format(d);

export function dateLabel(value: string, now: Date = new Date()): string {
  const d = parseDateValue(value);
  const numeric = numericDate(d);
  if (numeric) return `${upper(fmt(d, { weekday: "short" }))}, ${numeric}`;
  const withYear = d.getFullYear() !== now.getFullYear();
  return upper(fmt(d, { weekday: "short", month: "long", day: "numeric", ...(withYear ? { year: "numeric" } : {}) }));
}

export function DatePicker({ value, onChange, className }: { value: string; onChange: (date: string) => void; className?: string }) {
  const [open, setOpen] = useState(false);
  const chosen = parseDateValue(value);
  const [shown, setShown] = useState({ y: chosen.getFullYear(), m: chosen.getMonth() });
  useEffect(() => {
    if (open) setShown({ y: chosen.getFullYear(), m: chosen.getMonth() });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const days = monthGrid(shown.y, shown.m);
  const today = dateValue(new Date());
  const pick = (d: string) => {
    onChange(d);
    setOpen(false);
  };
  const step = (by: number) => setShown(({ y, m }) => ({ y: y + Math.floor((m + by) / 12), m: (((m + by) % 12) + 12) % 12 }));
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button size="sm" variant="outline" aria-label="Data" className={className}>
          <Calendar className="size-4" />
          {dateLabel(value)}
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-72">
        <div className="mb-1 flex items-center justify-between">
          <Button size="icon" variant="ghost" aria-label="Ankstesnis mėnuo" onClick={() => step(-1)}>
            <ChevronLeft className="size-4" />
          </Button>
          <span className="font-medium">{upper(fmt(new Date(shown.y, shown.m, 1), { month: "long", year: "numeric" }))}</span>
          <Button size="icon" variant="ghost" aria-label="Kitas mėnuo" onClick={() => step(1)}>
            <ChevronRight className="size-4" />
          </Button>
        </div>
        <div className="grid grid-cols-7 text-center text-xs text-muted-foreground">
          {days.slice(0, 7).map((d) => (
            <span key={d.getDay()}>{fmt(d, { weekday: "narrow" })}</span>
          ))}
        </div>
        <div className="grid grid-cols-7 gap-0.5 text-center text-sm">
          {days.map((d) => {
            const v = dateValue(d);
            return (
              <button
                key={v}
                type="button"
                data-day={v}
                onClick={() => pick(v)}
                className={cn(
                  "rounded py-1 hover:bg-accent",
                  d.getMonth() !== shown.m && "text-muted-foreground/60",
                  v === today && "font-bold",
                  v === value && "bg-primary text-primary-foreground hover:bg-primary",
                )}
              >
                {d.getDate()}
              </button>
            );
          })}
        </div>
        <Button size="sm" variant="ghost" className="mt-1 w-full" onClick={() => pick(today)}>
          Šiandien
        </Button>
      </PopoverContent>
    </Popover>
  );
}

const timeOf = (value: string) => {
  const [h, m] = value.split(":").map(Number);
  const d = new Date();
  d.setHours(h || 0, m || 0, 0, 0);
  return d;
};

export function TimePicker({ value, onChange, from, className }: { value: string; onChange: (t: string) => void; from?: string | null; className?: string }) {
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState("");
  const list = useRef<HTMLDivElement>(null);
  const entries = useMemo(() => timeEntries(from), [from]);
  const current = currentEntry(entries, value, from);
  useEffect(() => {
    if (!open) return;
    requestAnimationFrame(() => {
      const box = list.current;
      const el = box?.querySelector<HTMLElement>("[data-current]") ?? box?.querySelector<HTMLElement>("[data-near]");
      if (box && el) box.scrollTop = el.offsetTop - box.clientHeight / 2 + el.clientHeight / 2;
    });
  }, [open]);
  const close = () => {
    setOpen(false);
    setTyped("");
  };
  const near = (v: string) => {
    const a = timeOf(v).getTime();
    const b = timeOf(value).getTime();
    return Math.abs(a - b) < 15 * 60000;
  };
  return (
    <Popover open={open} onOpenChange={(o) => (o ? setOpen(true) : close())}>
      <PopoverTrigger asChild>
        <Button size="sm" variant="outline" className={className}>
          <Clock className="size-4" />
          {formatTime(timeOf(value))}
        </Button>
      </PopoverTrigger>
      <PopoverContent className="w-52 p-1">
        <input
          autoFocus
          value={typed}
          placeholder={formatTime(timeOf(value))}
          onChange={(e) => setTyped(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            const t = parseTyped(typed);
            if (t) onChange(t);
            close();
          }}
          className="mb-1 w-full rounded border px-2 py-1 text-sm"
        />
        <div ref={list} className="relative max-h-56 overflow-y-auto">
          {entries.map((e) => (
            <button
              key={e.offset}
              type="button"
              data-time={e.value}
              data-current={e === current ? "" : undefined}
              data-near={!current && near(e.value) ? "" : undefined}
              onClick={() => {
                onChange(e.value);
                close();
              }}
              className={cn("flex w-full justify-between rounded px-2 py-1 text-left hover:bg-accent", e === current && "bg-accent font-medium")}
            >
              <span>{formatTime(timeOf(e.value))}</span>
              {e.duration && <span className="text-xs text-muted-foreground">{e.duration}</span>}
            </button>
          ))}
        </div>
      </PopoverContent>
    </Popover>
  );
}

export interface SchedulePickerProps {
  label: ReactNode;
  title?: string;
  heading: string;
  variant?: ButtonVariant;
  size?: ButtonSize;
  disabled?: boolean;
  openSignal?: unknown;
  side?: "top" | "bottom" | "left" | "right";
  onPick: (moment: number, label: string) => void;
  now?: () => Date;
}

export function SchedulePicker({ label, title, heading, variant = "ghost", size = "sm", disabled, openSignal, side, onPick, now = () => new Date() }: SchedulePickerProps) {
  const [open, setOpen] = useState(false);
  const [date, setDate] = useState("");
  const [time, setTime] = useState("");
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    if (openSignal !== undefined) setOpen(true);
  }, [openSignal]);
  useEffect(() => {
    if (!open) return;
    const start = customStart(now());
    setDate(dateValue(start));
    setTime(`${String(start.getHours()).padStart(2, "0")}:00`);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const presets = open ? snoozePresets(now()) : [];
  const custom = date && time ? momentOf(date, time) : 0;
  const pick = (moment: number, text: string) => {
    setOpen(false);
    onPick(moment, text);
  };
  const trigger = (
    <PopoverTrigger asChild>
      <Button size={size} variant={variant} disabled={disabled} aria-label={title}>
        {label}
      </Button>
    </PopoverTrigger>
  );
  return (
    <Popover open={open} onOpenChange={setOpen}>
      {title ? <Tip label={title}>{trigger}</Tip> : trigger}
      <PopoverContent side={side} className="w-72" data-schedule-picker>
        <div className="mb-1 px-1 text-xs font-medium text-muted-foreground">{heading}</div>
        {presets.map((p) => (
          <button key={p.label} type="button" onClick={() => pick(p.at, p.label)} className="flex w-full justify-between rounded px-2 py-1.5 text-left hover:bg-accent">
            <span>{p.label}</span>
            <span className="text-xs text-muted-foreground">{formatMonthDayTime(p.at)}</span>
          </button>
        ))}
        <hr className="my-2" />
        <div className="flex flex-wrap items-center gap-1">
          <DatePicker value={date} onChange={setDate} />
          <TimePicker value={time || "00:00"} onChange={setTime} />
          <Button size="sm" disabled={!(custom > now().getTime())} onClick={() => pick(custom, formatMonthDayTime(custom))}>
            OK
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

export function FollowUpPicker({ days, onChange, side = "top" }: { days: number; onChange: (days: number) => void; side?: "top" | "bottom" }) {
  const [open, setOpen] = useState(false);
  const option = followUpOptions.find((o) => o.days === days);
  const tip = option ? `${translate("Priminsiu, jei neatsakys")}: ${translate(option.menu)}` : "Priminti, jei neatsakys";
  const choose = (d: number) => {
    onChange(d);
    setOpen(false);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <Tip label={tip}>
        <PopoverTrigger asChild>
          <Button size="sm" variant="ghost" aria-label={option ? tip : "Priminti, jei neatsakys"} className={cn(option && "text-violet-600 dark:text-violet-400")}>
            <Bell className="size-4" />
            {option?.short}
          </Button>
        </PopoverTrigger>
      </Tip>
      <PopoverContent side={side} className="w-72">
        <p className="mb-1 px-1 text-xs text-muted-foreground">Jei niekas neatsakys, laiškas grįš į gautuosius ir gausi pranešimą</p>
        {followUpOptions.map((o) => (
          <button key={o.days} type="button" onClick={() => choose(o.days)} className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left hover:bg-accent">
            <Check className={cn("size-4", o.days !== days && "invisible")} />
            {o.menu}
          </button>
        ))}
        {days > 0 && (
          <button type="button" onClick={() => choose(0)} className="w-full rounded px-2 py-1.5 text-left hover:bg-accent">
            Nepriminti
          </button>
        )}
      </PopoverContent>
    </Popover>
  );
}
