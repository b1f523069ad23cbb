// The dialog that creates or edits a Google Calendar event, from the calendar or from a thread.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import type { CalendarEvent } from "../api";
import { api as realApi, type Api } from "../api";
import { Button, ColorSwatchPicker, Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "../core/components";
import { readCalendarFailure } from "../core/failures";
import { errorText } from "../core/format";
import { translate } from "../core/i18n";
import { nearestCalendarColor } from "../core/palettes";
import { usePrefs } from "../core/prefs";
import { DatePicker, TimePicker } from "../pickers";
import { toast } from "../core/toast";
import { RecipientsInput } from "../recipients/RecipientsInput";
import {
  buildEvent,
  categoryName,
  missingParticipants,
  moveStart,
  newCategoryId,
  openFields,
  type EditorFields,
  type EditorInit,
} from "./editorLogic";

export type { EditorInit } from "./editorLogic";

const field = "w-full rounded-md border border-input bg-transparent px-3 py-1.5 text-sm";
const newCategory = "__new";

export interface EventEditorProps {
  open: boolean;
  init: EditorInit;
  onClose: () => void;
  onSaved?: (event: CalendarEvent) => void;
  api?: Pick<Api, "calSave" | "createCalendarEvent" | "calendarLogin" | "openLink">;
}

export function EventEditor({ open, init, onClose, onSaved, api = realApi }: EventEditorProps) {
  const { prefs, setPref } = usePrefs();
  const [f, setF] = useState<EditorFields>(() => openFields(init, new Date()));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [permission, setPermission] = useState(false);
  const [adding, setAdding] = useState<{ name: string; color: string } | null>(null);
  const titleRef = useRef<HTMLInputElement>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const editing = Boolean(init.editId);
  const withCategories = editing || Boolean(init.viaCalendar);

  useEffect(() => {
    if (!open) return;
    setF(openFields(init, new Date()));
    setError("");
    setPermission(false);
    setAdding(null);
  }, [open, init]);

  useEffect(() => {
    if (!adding) return;
    const t = window.setTimeout(() => nameRef.current?.focus(), 60);
    return () => window.clearTimeout(t);
  }, [adding !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  const patch = (p: Partial<EditorFields>) => setF((x) => ({ ...x, ...p }));
  const canSave = !busy && f.title.trim() !== "" && f.date !== "";

  const fail = (e: unknown) => {
    const read = readCalendarFailure(errorText(e));
    setPermission(read.permission);
    setError(read.text);
  };

  const save = async () => {
    if (!canSave) return;
    setBusy(true);
    setError("");
    const event = buildEvent(f, init, Intl.DateTimeFormat().resolvedOptions().timeZone);
    const guests = (event.attendees ?? []).length > 0;
    try {
      if (withCategories) {
        const saved = await api.calSave(init.editId ?? null, event);
        toast.success(editing ? "Įvykis išsaugotas" : "Įvykis sukurtas", {
          description: editing ? translate("Dalyviams išsiųstas atnaujinimas") : guests ? translate("Kvietimai išsiųsti dalyviams") : undefined,
        });
        onSaved?.(saved);
      } else {
        const link = await api.createCalendarEvent(event);
        toast.success("Įvykis sukurtas", {
          description: guests ? translate("Kvietimai išsiųsti dalyviams") : undefined,
          action: link ? { label: translate("Atidaryti"), onClick: () => void api.openLink(link).catch(() => undefined) } : undefined,
        });
      }
      setBusy(false);
      onClose();
    } catch (e) {
      fail(e);
      setBusy(false);
    }
  };

  const grant = async () => {
    setBusy(true);
    try {
      await api.calendarLogin();
      setPermission(false);
      setError("");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const pickCategory = (id: string) => {
    if (id === newCategory) {
      setAdding({ name: "", color: "#4a86e8" });
      return;
    }
    const category = prefs.calCategories.find((c) => c.id === id);
    patch(category ? { category: id, color: nearestCalendarColor(category.color) } : { category: "", color: "" });
  };

  const addCategory = () => {
    if (!adding) return;
    const name = categoryName(adding.name);
    if (name !== "") {
      const made = { id: newCategoryId(Date.now()), name, color: adding.color };
      setPref("calCategories", [...prefs.calCategories, made]);
      patch({ category: made.id, color: nearestCalendarColor(made.color) });
    }
    setAdding(null);
  };

  const missing = missingParticipants(init.participants ?? [], f.guests);

  return (
    <Dialog open={open} onOpenChange={(v) => !v && !busy && onClose()}>
      <DialogContent data-event-editor onEscapeKeyDown={(e) => (busy || adding) && e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{editing ? "Redaguoti įvykį" : "Naujas įvykis"}</DialogTitle>
        </DialogHeader>
        <form
          className="space-y-3"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <input ref={titleRef} autoFocus className={field} placeholder="Įvykio pavadinimas" aria-label="Įvykio pavadinimas" value={f.title} onChange={(e) => patch({ title: e.currentTarget.value })} />
          <div className="flex flex-wrap items-center gap-2">
            <span data-editor-date={f.date}>
              <DatePicker value={f.date} onChange={(date) => patch({ date })} />
            </span>
            {!f.allDay && (
              <>
                <span data-editor-start={f.startTime}>
                  <TimePicker value={f.startTime} onChange={(startTime) => patch({ startTime, endTime: moveStart(f, startTime) })} />
                </span>
                <span>–</span>
                <span data-editor-end={f.endTime}>
                  <TimePicker value={f.endTime} from={f.startTime} onChange={(endTime) => patch({ endTime })} />
                </span>
              </>
            )}
            {f.allDay && (
              <input type="number" min={1} className={`${field} w-20`} value={f.days} onChange={(e) => patch({ days: Math.max(1, Number(e.currentTarget.value) || 1) })} data-editor-days />
            )}
            <label className="flex items-center gap-1.5 text-sm">
              <input type="checkbox" role="switch" checked={f.allDay} onChange={(e) => patch({ allDay: e.currentTarget.checked })} />
              Visa diena
            </label>
          </div>
          <input className={field} placeholder="Vieta" aria-label="Vieta" value={f.location} onChange={(e) => patch({ location: e.currentTarget.value })} />
          {withCategories && (
            <div className="space-y-2">
              <select aria-label="Kategorija" className={field} value={f.category} onChange={(e) => pickCategory(e.currentTarget.value)}>
                <option value="">Be kategorijos</option>
                {prefs.calCategories.map((c) => (
                  <option key={c.id} value={c.id} style={{ color: c.color }}>
                    ● {c.name}
                  </option>
                ))}
                <option value={newCategory}>Nauja kategorija</option>
              </select>
              {adding && (
                <div className="flex flex-wrap items-center gap-2 rounded-md border border-border p-2" data-new-category>
                  <input
                    ref={nameRef}
                    className={`${field} w-48`}
                    placeholder="Kategorijos pavadinimas"
                    value={adding.name}
                    onChange={(e) => setAdding({ ...adding, name: e.currentTarget.value })}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") {
                        e.preventDefault();
                        addCategory();
                      } else if (e.key === "Escape") {
                        e.preventDefault();
                        e.stopPropagation();
                        setAdding(null);
                      }
                    }}
                  />
                  <ColorSwatchPicker size="sm" value={adding.color} onChange={(c) => c && setAdding({ ...adding, color: c })} />
                  <Button type="button" size="sm" variant="ghost" onClick={() => setAdding(null)}>
                    Atšaukti
                  </Button>
                  <Button type="button" size="sm" disabled={adding.name.trim() === ""} onClick={addCategory}>
                    Pridėti
                  </Button>
                </div>
              )}
            </div>
          )}
          <div className="space-y-1">
            <div className="text-sm text-muted-foreground">Dalyviai</div>
            <RecipientsInput className={field} placeholder="vardas@imone.lt" value={f.guests} onChange={(guests) => patch({ guests })} data-editor-guests />
            {missing.length > 0 && (
              <Button
                type="button"
                size="sm"
                variant="link"
                className="px-0"
                onClick={() => patch({ guests: [f.guests.trim().replace(/,$/, ""), ...missing].filter((x) => x !== "").join(", ") })}
              >
                + {translate("Pridėti laiško dalyvius")} ({missing.length})
              </Button>
            )}
          </div>
          {!init.hasMeet && (
            <label className="flex items-center gap-2 text-sm">
              <input type="checkbox" role="switch" checked={f.meet} onChange={(e) => patch({ meet: e.currentTarget.checked })} />
              Pridėti Google Meet nuorodą
            </label>
          )}
          <textarea rows={3} className={field} placeholder="Aprašymas" aria-label="Aprašymas" value={f.description} onChange={(e) => patch({ description: e.currentTarget.value })} />
          {permission ? (
            <div className="flex items-center gap-2 text-sm text-destructive" data-editor-error>
              Reikia leisti programai naudoti Google Calendar
              <Button type="button" size="sm" variant="outline" disabled={busy} onClick={() => void grant()}>
                Suteikti prieigą
              </Button>
            </div>
          ) : (
            error && (
              <p className="text-sm text-destructive" data-editor-error>
                {error}
              </p>
            )
          )}
          <DialogFooter>
            <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
              Atšaukti
            </Button>
            <Button type="submit" disabled={!canSave}>
              {busy && <Loader2 className="size-4 animate-spin" />}
              {editing ? "Išsaugoti" : "Sukurti"}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}
