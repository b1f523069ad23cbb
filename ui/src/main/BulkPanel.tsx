// The reading pane while threads are checked: actions on the checked set.
import { FolderInput, Loader2, Tag, X } from "lucide-react";
import { useState } from "react";

import { Button, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { startDragging } from "./dragRegion";
import { isCategoryKey } from "./folders";
import type { ThreadAction } from "./actions/tables";
import { usePage, usePageStore } from "./page";
import { labelsAvailable, unifiedActive } from "./store";

export function BulkPanel() {
  const page = usePage();
  const s = usePageStore();
  const n = s.checked.size;
  const visible = s.rows.length;
  const run = (action: ThreadAction) => void page.runner.bulk(action);
  const inboxLike = s.folder === "inbox" || s.folder === "unread" || isCategoryKey(s.folder);
  const button = (label: string, action: ThreadAction, hint?: string) => (
    <Button key={action} variant="outline" size="sm" disabled={s.busy} onClick={() => run(action)} className="justify-between">
      {label}
      {hint && <kbd className="text-xs text-muted-foreground">{hint}</kbd>}
    </Button>
  );
  return (
    <section className="flex h-full flex-col" data-bulk-panel>
      <header onMouseDown={startDragging} className="flex items-center gap-2 border-b border-slate-200 px-4 py-3 dark:border-slate-800">
        <Tip label="Atšaukti pasirinkimą (Esc)">
          <Button size="icon-sm" variant="ghost" aria-label="Atšaukti pasirinkimą" onClick={() => page.store.set({ checked: new Set(), anchor: null })}>
            <X className="size-4" />
          </Button>
        </Tip>
        <span className="font-medium">
          {n} <span>{n === 1 ? "pažymėtas laiškas" : "pažymėti laiškai"}</span>
        </span>
        {s.busy && <Loader2 className="size-4 animate-spin" />}
        {n < visible && (
          <Button size="sm" variant="ghost" className="ml-auto" onClick={() => page.store.dispatch({ type: "check", ids: s.rows.map((r) => r.thread_id) })}>
            <span>Pažymėti visus</span> ({visible})
          </Button>
        )}
      </header>
      <div className="grid max-w-sm gap-2 p-4">
        {s.folder === "trash" ? (
          button("Atkurti", "untrash")
        ) : (
          <>
            {!inboxLike && button("Grąžinti į gautuosius", "inbox")}
            {button("Archyvuoti", "archive", "e")}
            {button("Ištrinti", "trash", "#")}
          </>
        )}
        <hr className="border-border" />
        {button("Pažymėti perskaitytais", "read")}
        {button("Pažymėti neperskaitytais", "unread", "u")}
        {button("Pažymėti vėliavėle", "star", "s")}
        {button("Nuimti vėliavėlę", "unstar")}
        <FolderPicker />
        {labelsAvailable(s) && <LabelPicker />}
        <p className="text-xs text-muted-foreground">⌘/Shift + spustelėjimas – pažymėti kelis laiškus</p>
      </div>
    </section>
  );
}

function NewNameField({ placeholder, onEnter }: { placeholder: string; onEnter: (name: string) => void }) {
  const [value, setValue] = useState("");
  return (
    <input
      placeholder={placeholder}
      value={value}
      onChange={(e) => setValue(e.currentTarget.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && value.trim() !== "") {
          onEnter(value.trim());
          setValue("");
        }
      }}
      className="mt-1 w-full rounded border border-slate-300 px-2 py-1 text-sm dark:border-slate-600 dark:bg-slate-800"
    />
  );
}

function FolderPicker() {
  const page = usePage();
  const s = usePageStore();
  const [open, setOpen] = useState(false);
  const folders = unifiedActive(s) ? [] : s.projects;
  const move = (target: { id: number } | { name: string }) => {
    setOpen(false);
    void page.runner.moveToFolder(target);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" disabled={s.busy}>
          <FolderInput className="size-4" />
          Perkelti į aplanką
        </Button>
      </PopoverTrigger>
      <PopoverContent>
        {folders.map((p) => (
          <button key={p.id} type="button" data-raw className="block w-full rounded px-2 py-1 text-left hover:bg-accent" onClick={() => move({ id: p.id })}>
            {p.name}
          </button>
        ))}
        {folders.length > 0 && (
          <button type="button" className="block w-full rounded px-2 py-1 text-left text-muted-foreground hover:bg-accent" onClick={() => move({ id: 0 })}>
            Pašalinti iš aplanko
          </button>
        )}
        <NewNameField placeholder="Naujas aplankas…" onEnter={(name) => move({ name })} />
      </PopoverContent>
    </Popover>
  );
}

function LabelPicker() {
  const page = usePage();
  const s = usePageStore();
  const [open, setOpen] = useState(false);
  const apply = (target: { id: string } | { name: string }) => {
    setOpen(false);
    void page.runner.applyLabel(target);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" disabled={s.busy}>
          <Tag className="size-4" />
          Priskirti žymą
        </Button>
      </PopoverTrigger>
      <PopoverContent>
        {s.labels.map((l) => (
          <button key={l.id} type="button" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-accent" onClick={() => apply({ id: l.id })}>
            <span className="size-2 rounded-full" style={{ backgroundColor: l.color ?? "#999999" }} />
            <span data-raw>{l.name}</span>
          </button>
        ))}
        <NewNameField placeholder="Nauja žyma…" onEnter={(name) => apply({ name })} />
      </PopoverContent>
    </Popover>
  );
}
