// The label manager: rename, delete and order the Gmail labels; and the one-label delete confirmation.
import { GripVertical, Loader2, Tag, Trash2 } from "lucide-react";
import { memo, useEffect, useState } from "react";

import type { Label } from "../../api";
import { Button, cn, Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, Tip } from "../../core/components";
import { errorText } from "../../core/format";
import { translate, uiLang } from "../../core/i18n";
import { usePrefs } from "../../core/prefs";
import { toast } from "../../core/toast";
import { moveItem, useDragReorder } from "../../core/useDragReorder";
import { usePage, usePageView } from "../../mailbox/page";
import { orderLabels } from "../sidebar/labelOrder";
import { labelRows, saveLabels, type LabelRow } from "./organise";

export const quoted = (name: string) => (uiLang === "lt" ? `„${name}“?` : `“${name}”?`);

// Labels, folders, counts and the list again after a change of labels.
export function useReloadOrganisation() {
  const page = usePage();
  return async () => {
    await page.refresh.loadLabelsAndFolders();
    await page.reloadList().catch(() => undefined);
  };
}

export const LabelManager = memo(function LabelManager({ open, onClose }: { open: boolean; onClose: () => void }) {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const reload = useReloadOrganisation();
  const [opened, setOpened] = useState<LabelRow[]>([]);
  const [rows, setRows] = useState<LabelRow[]>([]);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const { drag, onPointerDown } = useDragReorder((_, id, target) => setRows((list) => moveItem(list, id, target, (r) => r.id)));

  useEffect(() => {
    if (!open) return;
    const start = labelRows(orderLabels(s.labels, prefs.labelOrder, prefs.labelColors));
    setOpened(start);
    setRows(start);
    setError("");
    // Built afresh each time it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const save = async () => {
    setSaving(true);
    setError("");
    const done = await saveLabels(page.api, opened, rows);
    setSaving(false);
    if ("error" in done) {
      setError(done.error);
      return;
    }
    onClose();
    setPref("labelOrder", done.order);
    await reload();
  };

  return (
    <Dialog open={open} onOpenChange={(v) => !v && !saving && onClose()}>
      <DialogContent data-label-manager>
        <DialogHeader>
          <DialogTitle>Žymos</DialogTitle>
          <DialogDescription>Tempk už ⋮⋮, kad pakeistum eilę šoniniame meniu. Pervadinimai ir ištrynimai pritaikomi ir Gmail'e.</DialogDescription>
        </DialogHeader>
        <div className="max-h-96 space-y-1 overflow-y-auto">
          {rows.length === 0 && <p className="text-sm text-muted-foreground">Žymų nėra</p>}
          {rows.map((row) => (
            <div
              key={row.id}
              data-drag-kind="managed-label"
              data-drag-id={row.id}
              className={cn("flex items-center gap-2 rounded-md border border-transparent p-1", drag?.id === row.id && "opacity-50", drag?.target === row.id && drag.id !== row.id && "border-primary")}
            >
              <Tip label="Tempk, kad pakeistum eilę">
                <span className="cursor-grab text-muted-foreground" onPointerDown={onPointerDown("managed-label", row.id)}>
                  <GripVertical className="size-4" />
                </span>
              </Tip>
              <Tag className="size-4 shrink-0" style={{ color: row.color ?? undefined, fill: row.color ?? "none", fillOpacity: 0.25 }} />
              <input
                className="min-w-0 flex-1 rounded-md border border-input bg-transparent px-2 py-1 text-sm"
                value={row.name}
                data-raw
                onChange={(e) => {
                  const name = e.currentTarget.value;
                  setRows((list) => list.map((r) => (r.id === row.id ? { ...r, name } : r)));
                }}
              />
              <Tip label="Ištrinti žymą (laiškai liks)">
                <Button size="icon-sm" variant="ghost" aria-label="Ištrinti žymą" onClick={() => setRows((list) => list.filter((r) => r.id !== row.id))}>
                  <Trash2 className="size-4" />
                </Button>
              </Tip>
            </div>
          ))}
        </div>
        {error && <p className="text-sm text-destructive">{error}</p>}
        <DialogFooter>
          <Button variant="ghost" onClick={onClose} disabled={saving}>
            Atšaukti
          </Button>
          <Button onClick={() => void save()} disabled={saving}>
            {saving && <Loader2 className="size-4 animate-spin" />}
            Išsaugoti
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
});

// The sidebar asks for it with a window "delete-label" event carrying the label.
export const DeleteLabelConfirm = memo(function DeleteLabelConfirm() {
  const page = usePage();
  const reload = useReloadOrganisation();
  const [label, setLabel] = useState<Label | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const onAsk = (e: Event) => setLabel((e as CustomEvent<Label>).detail);
    window.addEventListener("delete-label", onAsk);
    return () => window.removeEventListener("delete-label", onAsk);
  }, []);
  const remove = async () => {
    if (!label) return;
    setBusy(true);
    try {
      await page.api.deleteLabel(label.id);
      toast.success("Žyma ištrinta");
      if (page.store.get().folder === `label:${label.id}`) page.refresh.changeFolder("inbox");
      setLabel(null);
      await reload();
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog open={label !== null} onOpenChange={(v) => !v && setLabel(null)}>
      <DialogContent data-delete-label>
        <DialogHeader>
          <DialogTitle>
            {translate("Ištrinti žymą")} <span data-raw>{label ? quoted(label.name) : ""}</span>
          </DialogTitle>
          <DialogDescription>Laiškai liks, tik be šios žymos.</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="ghost" onClick={() => setLabel(null)}>
            Atšaukti
          </Button>
          <Button variant="destructive" disabled={busy} onClick={() => void remove()}>
            {busy && <Loader2 className="size-4 animate-spin" />}
            Ištrinti
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
});
