// Apžvalga: the AI's overview of today's or the week's mail, each point leading to its thread.
import { AlertCircle, CheckCircle2, Code2, Copy, Euro, Loader2, RefreshCw, Sun } from "lucide-react";
import { useCallback, useEffect, useState } from "react";

import { api, type AmountRow, type DigestView } from "../api";
import { Button, cn, Dialog, DialogContent, DialogHeader, DialogTitle, Tabs, TabsList, TabsTrigger, Tip } from "../core/components";
import { errorText } from "../core/format";
import { toast } from "../core/toast";
import { billingText, devTasksText, digestCache, nothingImportant } from "./digestCache";

let lastPeriod = 1;

export interface DigestDialogProps {
  open?: boolean;
  onClose: () => void;
  onOpenThread?: (threadId: string, subject: string) => void;
  now?: () => number;
}

export default function DigestDialog({ open = true, onClose, onOpenThread, now = Date.now }: DigestDialogProps) {
  const [period, setPeriod] = useState(lastPeriod);
  const [view, setView] = useState<DigestView | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const load = useCallback(
    async (days: number, force: boolean) => {
      const hit = force ? null : digestCache.fresh(days, now());
      if (hit) {
        setView(hit);
        setError("");
        return;
      }
      setBusy(true);
      setError("");
      setView(null);
      try {
        const result = await api.dailyDigest(days);
        digestCache.put(days, now(), result);
        setView(result);
      } catch (e) {
        setError(errorText(e));
      } finally {
        setBusy(false);
      }
    },
    [now],
  );

  useEffect(() => {
    if (open) void load(period, false);
  }, [open, period, load]);

  const openItem = (row: AmountRow) => {
    onClose();
    onOpenThread?.(row.thread_id, row.subject);
  };
  const copy = (text: string) =>
    navigator.clipboard.writeText(text).then(
      () => toast.success("Nukopijuota – galite įklijuoti į laišką"),
      () => toast.error("Nepavyko nukopijuoti"),
    );

  return (
    <Dialog open={open} onOpenChange={(o) => !o && onClose()}>
      <DialogContent widthClass="max-w-[42rem]" className="max-h-[85vh]" data-digest>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2 pr-8">
            <Sun className="size-4 text-amber-500" />
            {" Apžvalga"}
            <Tabs
              value={String(period)}
              onValueChange={(v) => {
                lastPeriod = Number(v);
                setPeriod(Number(v));
              }}
            >
              <TabsList>
                <TabsTrigger value="1">Šiandien</TabsTrigger>
                <TabsTrigger value="7">7 dienos</TabsTrigger>
              </TabsList>
            </Tabs>
            <Tip label="Atnaujinti apžvalgą">
              <Button size="icon-sm" variant="ghost" className="ml-auto" aria-label="Atnaujinti apžvalgą" disabled={busy} onClick={() => void load(period, true)}>
                <RefreshCw className={cn(busy && "animate-spin")} />
              </Button>
            </Tip>
          </DialogTitle>
        </DialogHeader>
        <div className="min-h-0 space-y-4 overflow-y-auto" data-digest-body>
          {busy ? (
            <p className="flex items-center gap-2 text-sm text-muted-foreground">
              <Loader2 className="size-4 animate-spin" />
              {" AI peržiūri"} {period === 7 ? "savaitės" : "šios dienos"}
              {" susirašinėjimus…"}
            </p>
          ) : error ? (
            <p className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700" data-digest-error>{error}</p>
          ) : (
            view && (
              <>
                {view.summary && <p className="rounded-md bg-violet-50 p-3 text-sm dark:bg-violet-950" data-raw data-digest-summary>{view.summary}</p>}
                <DigestSection title="Laukia mano atsakymo" icon={<AlertCircle className="size-4 text-rose-500" />} rows={view.open} onOpen={openItem} />
                <DigestSection title="Užduotys komandai" icon={<Code2 className="size-4 text-sky-500" />} rows={view.dev_tasks} onOpen={openItem} onCopy={() => void copy(devTasksText(view.dev_tasks))} />
                <DigestSection title="Darbai sąskaitoms" icon={<Euro className="size-4 text-emerald-600" />} rows={view.billing} onOpen={openItem} amounts onCopy={() => void copy(billingText(view.billing))} />
                <DigestSection title="Atsakyta / uždaryta" icon={<CheckCircle2 className="size-4 text-slate-400" />} rows={view.answered} onOpen={openItem} />
                {nothingImportant(view) && <p className="text-sm">Nieko svarbaus.</p>}
                {view.other && <p className="text-xs text-muted-foreground" data-raw>{view.other}</p>}
                <p className="text-xs text-muted-foreground">
                  {"Peržiūrėta susirašinėjimų: "}
                  <span data-raw>{view.threads}</span>
                  {". Paspaudus punktą – atsidaro laiškas."}
                </p>
              </>
            )
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function DigestSection({ title, icon, rows, onOpen, onCopy, amounts }: { title: string; icon: React.ReactNode; rows: AmountRow[]; onOpen: (r: AmountRow) => void; onCopy?: () => void; amounts?: boolean }) {
  if (rows.length === 0) return null;
  return (
    <section className="space-y-1" data-digest-section={title}>
      <h3 className="flex items-center gap-2 text-sm font-semibold">
        {icon}
        {title}
        <span className="text-xs text-muted-foreground" data-raw>{rows.length}</span>
        {onCopy && (
          <Button size="sm" variant="ghost" className="ml-auto h-6" onClick={onCopy}>
            <Copy className="size-3" />
            {" Kopijuoti"}
          </Button>
        )}
      </h3>
      {rows.map((r, i) => (
        <button
          key={i}
          type="button"
          disabled={!r.thread_id}
          title={r.thread_id && r.subject ? `Atidaryti: ${r.subject}` : undefined}
          onClick={() => onOpen(r)}
          className="flex w-full items-start gap-2 rounded-md px-2 py-1 text-left hover:bg-accent disabled:pointer-events-none"
          data-digest-item
        >
          <span className="mt-1.5 size-1.5 shrink-0 rounded-full bg-current" />
          <span className="min-w-0 flex-1">
            <span className="block text-sm" data-raw>{r.text}</span>
            {r.subject && <span className="block truncate text-xs text-muted-foreground" data-raw>{r.subject}</span>}
          </span>
          {amounts && r.amount && <span className="rounded bg-emerald-100 px-1.5 text-xs text-emerald-800" data-raw>{r.amount}</span>}
        </button>
      ))}
    </section>
  );
}
