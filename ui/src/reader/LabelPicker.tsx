// Putting labels on the open thread, taking them off, and creating one on the spot.
import { Loader2, Plus, Tag } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { api, type Label } from "../api";
import { Button, Checkbox, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { errorText } from "../core/format";
import { uiLang } from "../core/i18n";
import { toast } from "../core/toast";
import { enterAction, labelFilter, matchingLabels, offersCreate, quoted } from "./labelRules";

export interface LabelPickerProps {
  threadId: string;
  labels: Label[];
  applied: Set<string>;
  openSignal?: unknown;
  onApplied: (add: string[], remove: string[]) => void;
  onCreated: () => void;
  onSaved: () => void;
  children?: React.ReactNode;
}

export function LabelPicker({ threadId, labels, applied, openSignal, onApplied, onCreated, onSaved, children }: LabelPickerProps) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [pending, setPending] = useState<Set<string>>(new Set());
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setOpen(true);
  }, [openSignal]);
  const filter = labelFilter(text);
  const shown = matchingLabels(labels, filter);
  const mark = (id: string, on: boolean) =>
    setPending((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const toggle = async (label: Label) => {
    if (pending.has(label.id)) return;
    mark(label.id, true);
    const was = applied.has(label.id);
    const [add, remove] = was ? [[], [label.id]] : [[label.id], []];
    onApplied(add, remove);
    try {
      await api.threadLabels(threadId, add, remove);
      onSaved();
    } catch (e) {
      onApplied(remove, add);
      toast.error(errorText(e));
    } finally {
      mark(label.id, false);
    }
  };

  const create = async () => {
    const name = text.trim();
    if (!name || pending.has("new")) return;
    mark("new", true);
    try {
      const made = await api.createLabel(name);
      onApplied([made.id], []);
      try {
        await api.threadLabels(threadId, [made.id], []);
        setText("");
      } catch (e) {
        onApplied([], [made.id]);
        toast.error(errorText(e));
      }
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      onCreated();
      mark("new", false);
    }
  };

  return (
    <Popover
      open={open}
      onOpenChange={(o) => {
        setOpen(o);
        if (!o) setText("");
      }}
    >
      <Tip label="Žymos (l)">
        <PopoverTrigger asChild>
          {children ?? (
            <Button size="icon-sm" variant="ghost" aria-label="Žymos">
              <Tag className="size-4" />
            </Button>
          )}
        </PopoverTrigger>
      </Tip>
      <PopoverContent className="w-64" data-label-picker>
        <input
          autoFocus
          value={text}
          placeholder="Žymos pavadinimas"
          onChange={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            const action = enterAction(labels, filter);
            if (action?.kind === "toggle") void toggle(action.label);
            else if (action?.kind === "create") void create();
          }}
          className="mb-1 w-full rounded border px-2 py-1 text-sm"
        />
        {labels.length === 0 && filter === "" && <p className="px-1 py-1 text-xs text-muted-foreground">Žymų dar nėra</p>}
        <div className="max-h-60 overflow-y-auto">
          {shown.map((l) => (
            <label key={l.id} data-label-row={l.id} className="flex cursor-pointer items-center gap-2 rounded px-1 py-1 hover:bg-accent">
              {pending.has(l.id) ? (
                <Loader2 className="size-4 animate-spin" />
              ) : (
                <Checkbox checked={applied.has(l.id)} onCheckedChange={() => void toggle(l)} />
              )}
              <span data-raw className="flex-1 truncate">
                {l.name}
              </span>
              {l.color && <span className="size-2.5 rounded-full" style={{ background: l.color }} />}
            </label>
          ))}
          {offersCreate(labels, filter) && (
            <button type="button" data-create-label onClick={() => void create()} className="flex w-full items-center gap-2 rounded px-1 py-1 text-left hover:bg-accent">
              {pending.has("new") ? <Loader2 className="size-4 animate-spin" /> : <Plus className="size-4" />}
              <span>
                Sukurti <span data-raw>{quoted(text.trim(), uiLang)}</span>
              </span>
            </button>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
