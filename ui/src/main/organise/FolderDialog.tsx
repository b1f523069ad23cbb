// The folder dialog (create, describe, order, AI suggestions, then sorting the mail) and the one-folder delete confirmation.
import { GripVertical, Loader2, Plus, Sparkles, X } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";

import type { Project } from "../../api";
import { Button, Checkbox, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Tip } from "../../core/components";
import { errorText } from "../../core/format";
import { translate } from "../../core/i18n";
import { toast } from "../../core/toast";
import { moveItem, useDragReorder } from "../../core/useDragReorder";
import { listen } from "../../platform";
import { usePage, usePageView } from "../../mailbox/page";
import { assignmentRunning, setAssignmentRunning } from "../../mailbox/refresh/controller";
import type { Page } from "../../mailbox/page";
import { quoted } from "./LabelManager";
import { assignLimit, emptyProject, rowsToSave, runAssignment, withSuggestions } from "./organise";

export type FolderMode = "manual" | "ai";
export type FolderDialogMode = FolderMode | { deleteProject: Project };

type Row = Project & { key: string };
let rowKeys = 0;
const keyed = (p: Project): Row => ({ ...p, key: `r${++rowKeys}` });

export const FolderDialog = memo(function FolderDialog({ mode, onClose }: { mode: FolderMode | null; onClose: () => void }) {
  const page = usePage();
  const s = usePageView();
  const [rows, setRows] = useState<Row[]>([]);
  const [suggesting, setSuggesting] = useState(false);
  const [saving, setSaving] = useState(false);
  const [reassign, setReassign] = useState(false);
  const [error, setError] = useState("");
  const [firstAi, setFirstAi] = useState(false);
  const lastName = useRef<HTMLInputElement>(null);
  const { drag, onPointerDown } = useDragReorder((_, id, target) => setRows((list) => moveItem(list, id, target, (r) => r.key)));

  const suggest = async (replace: boolean) => {
    setSuggesting(true);
    setError("");
    try {
      const found = await page.api.suggestProjects();
      setRows((list) => withSuggestions(list, found, replace).map((r) => ("key" in r ? (r as Row) : keyed(r))));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSuggesting(false);
    }
  };

  useEffect(() => {
    if (!mode) return;
    const start = page.store.get().projects.map(keyed);
    setRows(mode === "manual" ? [...start, keyed(emptyProject())] : start);
    setError("");
    setReassign(false);
    setFirstAi(mode === "ai" && start.length === 0);
    if (mode === "ai" && start.length === 0) void suggest(true);
    // Built afresh each time it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [mode]);

  useEffect(() => {
    if (mode === "manual") lastName.current?.focus();
  }, [mode, rows.length]);

  const hadNone = s.projects.length === 0;
  const save = async () => {
    setSaving(true);
    setError("");
    try {
      const saved = await page.api.saveProjects(rowsToSave(rows), reassign);
      onClose();
      void afterSave(page, saved, { hadNone, reassign });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };

  const patch = (key: string, p: Partial<Project>) => setRows((list) => list.map((r) => (r.key === key ? { ...r, ...p } : r)));
  const description = firstAi
    ? "AI peržiūrėjo laiškus ir pasiūlė aplankus. Pervadinkite, ištrinkite ar pridėkite – tada laiškai bus suskirstyti."
    : mode === "manual" && hadNone
      ? "Įrašyk aplanko pavadinimą. Laiškus į aplanką perkelsi pačiame laiške (viršuje dešinėje), o jei AI prijungtas – jis padės suskirstyti."
      : "Aprašymas padeda AI teisingai priskirti laiškus (pvz. klientas, siuntėjų domenai, temos).";
  const busy = saving || suggesting;

  return (
    <Dialog open={mode !== null} onOpenChange={(v) => !v && !busy && onClose()}>
      <DialogContent widthClass="max-w-2xl" data-folder-dialog>
        <DialogHeader>
          <DialogTitle>Aplankai</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {suggesting && rows.length === 0 ? (
          <div className="flex items-center gap-2 py-6 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            AI peržiūri laiškus ir siūlo aplankus…
          </div>
        ) : (
          <div className="max-h-[28rem] space-y-1 overflow-y-auto">
            {rows.map((row, i) => (
              <div
                key={row.key}
                data-drag-kind="managed-folder"
                data-drag-id={row.key}
                data-folder-row
                className={cn("flex items-center gap-2 rounded-md border border-transparent p-1", drag?.id === row.key && "opacity-50", drag?.target === row.key && drag.id !== row.key && "border-primary")}
              >
                <Tip label="Tempk, kad pakeistum eilę">
                  <span className="cursor-grab text-muted-foreground" onPointerDown={onPointerDown("managed-folder", row.key)}>
                    <GripVertical className="size-4" />
                  </span>
                </Tip>
                <input
                  ref={i === rows.length - 1 ? lastName : undefined}
                  className="w-44 rounded-md border border-input bg-transparent px-2 py-1 text-sm"
                  placeholder="Pavadinimas"
                  value={row.name}
                  data-folder-name
                  onChange={(e) => patch(row.key, { name: e.currentTarget.value })}
                />
                <input
                  className="min-w-0 flex-1 rounded-md border border-input bg-transparent px-2 py-1 text-sm"
                  placeholder="Kas čia patenka, kas rašo (nebūtina)"
                  value={row.description}
                  onChange={(e) => patch(row.key, { description: e.currentTarget.value })}
                />
                {row.id > 0 && (
                  <span className="shrink-0 text-xs text-muted-foreground">
                    {row.threads} {translate("gij.")}
                  </span>
                )}
                <Button size="icon-sm" variant="ghost" aria-label="Pašalinti" onClick={() => setRows((list) => list.filter((r) => r.key !== row.key))}>
                  <X className="size-4" />
                </Button>
              </div>
            ))}
          </div>
        )}
        <div className="flex gap-2">
          <Button size="sm" variant="outline" onClick={() => setRows((list) => [...list, keyed(emptyProject())])}>
            <Plus className="size-4" />
            Pridėti
          </Button>
          <Button size="sm" variant="outline" disabled={suggesting} onClick={() => void suggest(false)}>
            {suggesting ? <Loader2 className="size-4 animate-spin" /> : <Sparkles className="size-4" />}
            {firstAi ? "Pasiūlyti dar" : "AI pasiūlymai"}
          </Button>
        </div>
        {error && <p className="text-sm text-destructive">{error}</p>}
        <DialogFooter className="items-center">
          {!firstAi && (
            <label className="mr-auto flex items-center gap-2 text-sm">
              <Checkbox checked={reassign} onCheckedChange={(v) => setReassign(v === true)} />
              Perskirstyti visus laiškus iš naujo
            </label>
          )}
          <Button variant="ghost" onClick={onClose} disabled={busy}>
            Atšaukti
          </Button>
          <Button onClick={() => void save()} disabled={busy || (hadNone && !rows.some((r) => r.name.trim() !== ""))}>
            {saving && <Loader2 className="size-4 animate-spin" />}
            {firstAi ? "Patvirtinti ir suskirstyti" : "Išsaugoti"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
});

// After a save: the folders replaced, the shown folder checked, then the mail sorted into them with a progress toast.
export async function afterSave(page: Page, saved: Project[], { hadNone, reassign }: { hadNone: boolean; reassign: boolean }): Promise<void> {
  const { store } = page;
  store.set({ projects: saved });
  const folder = store.get().folder;
  if (folder.startsWith("project:") && !saved.some((p) => `project:${p.id}` === folder)) page.refresh.changeFolder("inbox");
  if (saved.length === 0 || !store.get().aiReady) return;
  const message = translate("AI skirsto laiškus į aplankus…");
  const id = toast.loading(message, { duration: Infinity });
  const unlisten = await listen<[number, number]>("assign-progress", (e) => {
    const [done, total] = e.payload;
    if (total > 0) toast.loading(`${message} ${done}/${total}`, { id, duration: Infinity });
  });
  try {
    const n = await runAssignment({ api: page.api, clock: page.clock, running: assignmentRunning, setRunning: setAssignmentRunning }, assignLimit(hadNone, reassign));
    unlisten();
    toast.dismiss(id);
    toast.success(`${translate("Suskirstyta")}: ${n} ${translate("gij.")}`, { duration: 3000 });
    await page.reloadList().catch(() => undefined);
    store.set({ projects: await page.api.listProjects() });
  } catch (e) {
    unlisten();
    toast.dismiss(id);
    toast.error(errorText(e), { duration: 8000 });
  }
}

export const DeleteFolderConfirm = memo(function DeleteFolderConfirm({ project, onClose }: { project: Project | null; onClose: () => void }) {
  const page = usePage();
  const remove = async () => {
    if (!project) return;
    try {
      const rest = page.store.get().projects.filter((p) => p.id !== project.id);
      const saved = await page.api.saveProjects(rest, false);
      page.store.set({ projects: saved });
      if (page.store.get().folder === `project:${project.id}`) page.refresh.changeFolder("inbox");
      onClose();
    } catch (e) {
      toast.error(errorText(e));
    }
  };
  return (
    <Dialog open={project !== null} onOpenChange={(v) => !v && onClose()}>
      <DialogContent data-delete-folder>
        <DialogHeader>
          <DialogTitle>
            {translate("Ištrinti aplanką")} <span data-raw>{project ? quoted(project.name) : ""}</span>
          </DialogTitle>
          <DialogDescription>Laiškai liks, tik nebebus šiame aplanke.</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="ghost" onClick={onClose}>
            Atšaukti
          </Button>
          <Button variant="destructive" onClick={() => void remove()}>
            Ištrinti
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
});
