// A meeting invitation at the top of its message: when, where, the answer and the calendar link.
import { Check, Loader2 } from "lucide-react";
import { useEffect, useState } from "react";

import { api, type InviteView } from "../api";
import { Button, cn } from "../core/components";
import { errorText } from "../core/format";
import { translate } from "../core/i18n";
import { toast } from "../core/toast";
import { listen } from "../platform";
import { consoleLink, inviteState, inviteTimeText, monthShort } from "./inviteText";

const answers = [
  { id: "accepted", label: "Dalyvausiu", fill: "bg-emerald-600 text-white hover:bg-emerald-600" },
  { id: "tentative", label: "Galbūt", fill: "bg-amber-500 text-white hover:bg-amber-500" },
  { id: "declined", label: "Nedalyvausiu", fill: "bg-rose-600 text-white hover:bg-rose-600" },
];

export function InviteCard({ messageId, now = () => Date.now() }: { messageId: string; now?: () => number }) {
  const [view, setView] = useState<InviteView | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setLoading(true);
    setView(null);
    const load = () =>
      api
        .inviteFor(messageId)
        .then((v) => live && setView(v ?? null))
        .catch(() => undefined)
        .finally(() => live && setLoading(false));
    void load();
    const stop = listen("invites-changed", () => void load());
    return () => {
      live = false;
      void stop.then((un) => un());
    };
  }, [messageId]);
  if (loading && !view)
    return (
      <div className="flex items-center gap-2 text-sm text-muted-foreground">
        <Loader2 className="size-4 animate-spin" />
        Skaitomas kvietimas…
      </div>
    );
  if (!view) return null;
  const { cancelled, past, superseded, answerable } = inviteState(view, now());
  const start = new Date(view.start_ms);

  const run = async (key: string, step: () => Promise<void>) => {
    setBusy(key);
    try {
      await step();
    } finally {
      setBusy(null);
    }
  };
  const respond = (id: string, label: string) =>
    run(id, async () => {
      try {
        const next = await api.respondInvite(messageId, id);
        setView(next);
        const title = `Atsakyta: ${translate(label)}`;
        // Without a calendar account the card already says so; only a real calendar failure warns.
        if (next.error && next.error_kind !== "no_account") toast.warning(title, { description: "Organizatoriui pranešta, bet kalendoriaus atnaujinti nepavyko" });
        else toast.success(title, { description: "Organizatoriui pranešta" });
      } catch (e) {
        toast.error("Nepavyko atsakyti", { description: errorText(e) });
      }
    });
  const addToCalendar = async () => {
    try {
      const next = await api.addInviteToCalendar(messageId);
      setView(next);
      if (next.error) toast.error("Nepavyko įdėti į kalendorių", { description: next.error });
      else toast.success("Įdėta į Google Calendar");
    } catch (e) {
      toast.error("Nepavyko", { description: errorText(e) });
    }
  };
  const retry = () => run("retry", addToCalendar);
  const grant = () =>
    run("grant", async () => {
      try {
        await api.calendarLogin();
      } catch (e) {
        toast.error("Nepavyko", { description: errorText(e) });
        return;
      }
      await addToCalendar();
    });
  const spin = (key: string) => busy === key && <Loader2 className="size-4 animate-spin" />;
  const link = consoleLink(view.error);
  const noAccount = view.error_kind === "no_account";

  return (
    <div
      data-invite-card={view.status}
      className={cn("rounded-lg border p-3 text-sm", cancelled ? "border-rose-200 bg-rose-50 dark:bg-rose-950/40" : "border-sky-200 bg-sky-50 dark:bg-sky-950/40")}
    >
      <div className="flex gap-3">
        <div className="flex w-12 shrink-0 flex-col items-center rounded-md border bg-background py-1">
          <span className="text-[10px] uppercase text-rose-600">{monthShort[start.getMonth()]}</span>
          <span className="text-lg font-semibold leading-tight">{start.getDate()}</span>
        </div>
        <div className="min-w-0 flex-1">
          <div data-raw={view.summary ? "" : undefined} className={cn("font-medium", cancelled && "line-through")}>
            {view.summary || "(be pavadinimo)"}
          </div>
          <div data-invite-time>
            {inviteTimeText(view)}
            {view.recurring && <span> kartojasi</span>}
          </div>
          {view.location && (
            <div data-raw className="text-muted-foreground">
              {view.location}
            </div>
          )}
          {view.organizer && (
            <div className="text-muted-foreground">
              Organizatorius: <span data-raw>{view.organizer}</span>
              {view.attendees.length > 1 && <span>{` · dalyvių: ${view.attendees.length}`}</span>}
            </div>
          )}
        </div>
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-2">
        {cancelled ? (
          <span>Susitikimas atšauktas</span>
        ) : superseded ? (
          <span>Yra naujesnė šio kvietimo versija – žr. vėlesnį laišką</span>
        ) : past ? (
          <span>Susitikimas jau įvyko</span>
        ) : (
          <>
            <span>Dalyvausite?</span>
            {answers.map((a) => (
              <Button
                key={a.id}
                size="sm"
                variant="outline"
                data-answer={a.id}
                disabled={busy !== null}
                className={cn(view.status === a.id && a.fill)}
                onClick={() => void respond(a.id, a.label)}
              >
                {spin(a.id)}
                {a.label}
              </Button>
            ))}
          </>
        )}
        <span className="flex-1" />
        {view.gcal_id && !view.error && !cancelled && (
          <span className="flex items-center gap-1 text-emerald-700 dark:text-emerald-400">
            <Check className="size-4" />
            Google Calendar
          </span>
        )}
        {noAccount && answerable && (
          <span data-invite-note="no_account" className="text-muted-foreground">
            Kalendoriui reikia prijungtos Gmail paskyros
          </span>
        )}
        {!view.gcal_id && !view.error && !noAccount && answerable && (
          <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void retry()}>
            {spin("retry")}
            Pridėti į kalendorių
          </Button>
        )}
      </div>
      {view.error && !noAccount && !cancelled && !past && (
        <div data-invite-error={view.error_kind} className="mt-2 flex flex-wrap items-center gap-2 rounded-md bg-amber-50 px-2 py-1.5 text-amber-900 dark:bg-amber-950 dark:text-amber-100">
          {view.error_kind === "permission" ? (
            <>
              <span className="flex-1">
                Kad susitikimai patektų į Google Calendar
                {view.calendar_email && <span data-raw>{` (${view.calendar_email})`}</span>}, reikia vieną kartą leisti prieigą.
              </span>
              <Button size="sm" disabled={busy !== null} onClick={() => void grant()}>
                {spin("grant")}
                Leisti prieigą
              </Button>
            </>
          ) : view.error_kind === "api" ? (
            <>
              <span className="flex-1">Google Cloud projekte neįjungtas Google Calendar API.</span>
              {link && (
                <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void api.openLink(link).catch(() => undefined)}>
                  Įjungti
                </Button>
              )}
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void retry()}>
                {spin("retry")}
                Bandyti vėl
              </Button>
            </>
          ) : (
            <>
              <span className="flex-1">
                Nepavyko įdėti į kalendorių: <span data-raw>{view.error}</span>
              </span>
              <Button size="sm" variant="outline" disabled={busy !== null} onClick={() => void retry()}>
                {spin("retry")}
                Bandyti vėl
              </Button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
