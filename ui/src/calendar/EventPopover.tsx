// The event card: details, the answer to an invitation, a category, the meeting link, edit and delete.
import { Check, ChevronLeft, ExternalLink, Loader2, Pencil, Repeat, Tag, Trash2, Video, X } from "lucide-react";
import { useState } from "react";

import type { Api, CalendarEvent } from "../api";
import { Button, cn, DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger, Tip, useNarrowScreen } from "../core/components";
import { readCalendarFailure } from "../core/failures";
import { errorText, formatTime } from "../core/format";
import { localeTag, translate } from "../core/i18n";
import { calendarColorOf, nearestCalendarColor } from "../core/palettes";
import type { CalCategory } from "../core/prefs/Prefs";
import { toast } from "../core/toast";
import { attendeeRows, deletePlan, hasEnded, isAnswered, isGuest, notifyBox } from "./cardRules";
import { untitled } from "./EventChip";
import { meetingLink } from "./meetingLink";
import { plainDescription } from "./plainDescription";
import { cardWidth, plusDays, type Place } from "./range";

type CardApi = Pick<Api, "calRsvp" | "calDelete" | "calSetColor" | "openLink">;

const failText = (e: unknown) => readCalendarFailure(errorText(e)).text;
const upperFirst = (t: string) => t.charAt(0).toLocaleUpperCase(localeTag) + t.slice(1);

export function timeLine(e: CalendarEvent): string {
  const long = new Intl.DateTimeFormat(localeTag, { weekday: "long", month: "long", day: "numeric" });
  const d = upperFirst(long.format(new Date(e.start)));
  if (e.all_day) {
    const last = plusDays(new Date(e.end), -1);
    if (last.getTime() > new Date(e.start).getTime()) return `${d} – ${new Intl.DateTimeFormat(localeTag, { month: "long", day: "numeric" }).format(last)}`;
    return `${d} · ${translate("Visa diena")}`;
  }
  return `${d} · ${formatTime(e.start)}–${formatTime(e.end)}`;
}

const dotOf = (response: string) => (response === "accepted" ? "bg-green-500" : response === "declined" ? "bg-red-500" : response === "tentative" ? "bg-amber-500" : "bg-slate-400");
const answerText: Record<string, string> = { accepted: "Dalyvausi", tentative: "Galbūt dalyvausi", declined: "Nedalyvausi" };

export function EventPopover({
  event,
  place,
  color,
  categories,
  api,
  onClose,
  onEdit,
  onDeleted,
  onChanged,
}: {
  event: CalendarEvent;
  place: Place;
  color: string;
  categories: CalCategory[];
  api: CardApi;
  onClose: () => void;
  onEdit: () => void;
  onDeleted: () => void;
  onChanged: (e: CalendarEvent) => void;
}) {
  const narrow = useNarrowScreen();
  const [confirm, setConfirm] = useState(false);
  const [running, setRunning] = useState<string | null>(null);
  const [changing, setChanging] = useState(false);
  const [notify, setNotify] = useState(() => !hasEnded(event, Date.now()));
  const link = meetingLink(event);
  const { rows, more } = attendeeRows(event.attendees);
  const description = event.description ? plainDescription(event.description) : "";
  const box = notifyBox(event);

  const answer = async (response: string) => {
    setChanging(false);
    setRunning(response);
    try {
      onChanged(await api.calRsvp(event.id, response));
    } catch (e) {
      toast.error(failText(e));
    } finally {
      setRunning(null);
    }
  };

  const remove = async () => {
    setRunning("del");
    const plan = deletePlan(event, notify);
    if (plan.decline) await api.calRsvp(event.id, "declined").catch(() => undefined);
    try {
      await api.calDelete(event.id, plan.notify);
      toast.success("Įvykis ištrintas");
      onDeleted();
    } catch (e) {
      toast.error(failText(e));
    } finally {
      setRunning(null);
    }
  };

  const open = (url: string) => void api.openLink(url).catch(() => undefined);

  return (
    <div className="fixed inset-0 z-40" onClick={onClose} data-card-layer>
      <div
        data-raw
        data-event-card={event.id}
        onClick={(e) => e.stopPropagation()}
        className={cn("absolute overflow-y-auto border border-border bg-popover p-3 text-sm shadow-xl", narrow ? "inset-0" : "rounded-lg")}
        style={narrow ? undefined : { left: place.left, top: place.top, width: cardWidth }}
      >
        {narrow && (
          <button type="button" className="mb-2 flex items-center gap-1 text-muted-foreground" onClick={onClose}>
            <ChevronLeft className="size-4" />
            {translate("Kalendorius")}
          </button>
        )}
        <div className="flex items-start gap-2">
          <span className="mt-1.5 size-3 shrink-0 rounded-sm" style={{ background: color }} />
          <div className="min-w-0 flex-1">
            <div className="font-semibold">{event.title || translate(untitled)}</div>
            <div className="text-xs text-muted-foreground" data-time-line>
              {timeLine(event)}
            </div>
          </div>
          {event.organizer_self && (
            <Tip label={translate("Redaguoti")}>
              <Button size="icon-sm" variant="ghost" aria-label={translate("Redaguoti")} onClick={onEdit}>
                <Pencil className="size-4" />
              </Button>
            </Tip>
          )}
          <EventCategoryMenu event={event} categories={categories} api={api} onChanged={onChanged} />
          <Tip label={translate("Ištrinti")}>
            <Button size="icon-sm" variant="ghost" aria-label={translate("Ištrinti")} onClick={() => setConfirm(true)}>
              <Trash2 className="size-4" />
            </Button>
          </Tip>
          {!narrow && (
            <Button size="icon-sm" variant="ghost" aria-label={translate("Uždaryti")} onClick={onClose}>
              <X className="size-4" />
            </Button>
          )}
        </div>
        <div className="mt-2 space-y-1.5">
          {event.recurring && (
            <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <Repeat className="size-3.5" />
              {translate("Pasikartojantis įvykis")}
            </div>
          )}
          {event.location && <div className="break-all">{event.location}</div>}
          {rows.length > 0 && (
            <div className="space-y-0.5" data-attendees>
              {rows.map((a) => (
                <div key={a.email} className="flex items-center gap-1.5 text-xs">
                  <span className={cn("size-2 rounded-full", dotOf(a.response))} />
                  {a.name || a.email}
                  {a.organizer && ` · ${translate("organizatorius")}`}
                </div>
              ))}
              {more > 0 && <div className="text-xs text-muted-foreground">{translate("ir dar {0}").replace("{0}", String(more))}</div>}
            </div>
          )}
          {description && <div className="line-clamp-4 whitespace-pre-line text-xs text-muted-foreground">{description}</div>}
        </div>
        {isGuest(event) && !hasEnded(event, Date.now()) && (
          <div className="mt-3 flex items-center gap-2" data-answer>
            {isAnswered(event) && !changing ? (
              <>
                <span className={cn("size-2 rounded-full", dotOf(event.my_response))} />
                <span>{translate(answerText[event.my_response])}</span>
                <Button size="sm" variant="link" onClick={() => setChanging(true)}>
                  {translate("Keisti")}
                </Button>
              </>
            ) : (
              <>
                <span>{translate("Dalyvausi?")}</span>
                {(
                  [
                    ["accepted", "Taip"],
                    ["tentative", "Galbūt"],
                    ["declined", "Ne"],
                  ] as const
                ).map(([response, label]) => (
                  <Button key={response} size="sm" variant={event.my_response === response ? "default" : "outline"} disabled={running !== null} onClick={() => void answer(response)}>
                    {running === response && <Loader2 className="size-3 animate-spin" />}
                    {translate(label)}
                  </Button>
                ))}
              </>
            )}
          </div>
        )}
        {confirm ? (
          <div className="mt-3 space-y-2 rounded-md border border-border p-2" data-delete-confirm>
            <div className="font-medium">{translate(event.recurring ? "Ištrinti tik šį kartą?" : "Ištrinti įvykį?")}</div>
            {box && (
              <label className="flex items-center gap-2 text-xs">
                <input type="checkbox" checked={notify} onChange={(e) => setNotify(e.currentTarget.checked)} data-notify-box />
                {translate(box === "attendees" ? "Pranešti dalyviams, kad susitikimas atšauktas" : "Pranešti organizatoriui, kad nedalyvausi")}
              </label>
            )}
            <div className="flex justify-end gap-2">
              <Button size="sm" variant="ghost" disabled={running === "del"} onClick={() => setConfirm(false)}>
                {translate("Atšaukti")}
              </Button>
              <Button size="sm" variant="destructive" disabled={running === "del"} onClick={() => void remove()}>
                {running === "del" && <Loader2 className="size-3 animate-spin" />}
                {translate("Ištrinti")}
              </Button>
            </div>
          </div>
        ) : (
          (link || event.link) && (
            <div className="mt-3 flex gap-2">
              {link && (
                <Button size="sm" className="flex-1" onClick={() => open(link)}>
                  <Video className="size-4" />
                  {translate("Prisijungti prie susitikimo")}
                </Button>
              )}
              {event.link && (
                <Tip label="Google Calendar">
                  <Button size={link ? "icon-sm" : "sm"} variant="outline" className={link ? undefined : "flex-1"} aria-label="Google Calendar" onClick={() => open(event.link)}>
                    <ExternalLink className="size-4" />
                    {!link && "Google Calendar"}
                  </Button>
                </Tip>
              )}
            </div>
          )
        )}
      </div>
    </div>
  );
}

export function EventCategoryMenu({ event, categories, api, onChanged }: { event: CalendarEvent; categories: CalCategory[]; api: CardApi; onChanged: (e: CalendarEvent) => void }) {
  const [busy, setBusy] = useState(false);
  const choose = async (id: string) => {
    const category = categories.find((c) => c.id === id);
    setBusy(true);
    try {
      onChanged(await api.calSetColor(event.id, category ? nearestCalendarColor(category.color) : "", category ? category.id : ""));
    } catch (e) {
      toast.error(failText(e));
    } finally {
      setBusy(false);
    }
  };
  const current = event.category && categories.some((c) => c.id === event.category) ? event.category : "";
  const row = (id: string, name: string, color: string) => (
    <DropdownMenuItem key={id || "none"} onSelect={() => void choose(id)} data-category-choice={id}>
      <span className="size-2.5 rounded-full" style={{ background: color }} />
      <span className="flex-1" data-raw>
        {name}
      </span>
      {current === id && <Check className="size-4" />}
    </DropdownMenuItem>
  );
  return (
    <DropdownMenu>
      <Tip label={translate("Kategorija")}>
        <DropdownMenuTrigger asChild>
          <Button size="icon-sm" variant="ghost" aria-label={translate("Kategorija")} disabled={busy}>
            {busy ? <Loader2 className="size-4 animate-spin" /> : <Tag className="size-4" />}
          </Button>
        </DropdownMenuTrigger>
      </Tip>
      <DropdownMenuContent align="end">
        {row("", translate("Be kategorijos"), calendarColorOf(""))}
        {categories.map((c) => row(c.id, c.name, c.color))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
