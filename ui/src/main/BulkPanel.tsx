// The reading pane while threads are checked: actions on the checked set.
import { FolderInput, Loader2, Tag, X, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";

import { Button, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { startDragging } from "../core/dragRegion";
import { isCategoryKey } from "../mailbox/folders";
import type { ThreadAction } from "../mailbox/actions/tables";
import { usePage, usePageStore } from "../mailbox/page";
import { useSearchState } from "../search/searchController";
import { useSearch } from "../search/useSearch";
import { labelsAvailable, noneChecked, unifiedActive } from "../mailbox/store";

export function BulkPanel() {
  const page = usePage();
  const s = usePageStore();
  const n = s.checked.size;
  const search = useSearch();
  // Remote results change the visible rows without a change of the page state.
  useSearchState(search);
  const rows = search.rows();
  const visible = rows.length;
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
          <Button size="icon-sm" variant="ghost" aria-label="Atšaukti pasirinkimą" onClick={() => page.store.set({ checked: noneChecked, anchor: null })}>
            <X className="size-4" />
          </Button>
        </Tip>
        <span className="font-medium">
          {n} <span>{n === 1 ? "pažymėtas laiškas" : "pažymėti laiškai"}</span>
        </span>
        {s.busy && <Loader2 className="size-4 animate-spin" />}
        {n < visible && (
          <Button size="sm" variant="ghost" className="ml-auto" onClick={() => page.store.dispatch({ type: "check", ids: rows.map((r) => r.thread_id) })}>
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

// A bulk-panel button that opens a list of targets; `pick` closes it and hands the target on.
function TargetPicker<T>({ icon: Icon, label, onPick, children }: { icon: LucideIcon; label: string; onPick: (target: T) => void; children: (pick: (target: T) => void) => ReactNode }) {
  const s = usePageStore();
  const [open, setOpen] = useState(false);
  const pick = (target: T) => {
    setOpen(false);
    onPick(target);
  };
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" disabled={s.busy}>
          <Icon className="size-4" />
          {label}
        </Button>
      </PopoverTrigger>
      <PopoverContent>{children(pick)}</PopoverContent>
    </Popover>
  );
}

function FolderPicker() {
  const page = usePage();
  const s = usePageStore();
  const folders = unifiedActive(s) ? [] : s.projects;
  return (
    <TargetPicker<{ id: number } | { name: string }> icon={FolderInput} label="Perkelti į aplanką" onPick={(target) => void page.runner.moveToFolder(target)}>
      {(move) => (
        <>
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
        </>
      )}
    </TargetPicker>
  );
}

function LabelPicker() {
  const page = usePage();
  const s = usePageStore();
  return (
    <TargetPicker<{ id: string } | { name: string }> icon={Tag} label="Priskirti žymą" onPick={(target) => void page.runner.applyLabel(target)}>
      {(apply) => (
        <>
          {s.labels.map((l) => (
            <button key={l.id} type="button" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-accent" onClick={() => apply({ id: l.id })}>
              <span className="size-2 rounded-full" style={{ backgroundColor: l.color ?? "#999999" }} />
              <span data-raw>{l.name}</span>
            </button>
          ))}
          <NewNameField placeholder="Nauja žyma…" onEnter={(name) => apply({ name })} />
        </>
      )}
    </TargetPicker>
  );
}
