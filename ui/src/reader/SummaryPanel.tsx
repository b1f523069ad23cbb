import { Loader2, Sparkles, X } from "lucide-react";

import type { Attachment } from "../api";
import { AttachmentChip, Tip } from "../core/components";
import { usePrefs } from "../core/prefs";

export function SummaryPanel({ text, busy, attachments, onClose, onOpen }: { text: string; busy: boolean; attachments: Attachment[]; onClose: () => void; onOpen: (a: Attachment) => void }) {
  const { prefs, setPref } = usePrefs();
  const collapsed = prefs.summaryCollapsed;
  const firstLine = text.split("\n").find((l) => l.trim() !== "") ?? "";
  return (
    <section data-summary-panel className="rounded-lg border border-violet-200 bg-violet-50/60 px-3 py-2 text-sm dark:border-violet-900 dark:bg-violet-950/40">
      <div className="flex items-center gap-2">
        <Tip label={collapsed ? "Išskleisti santrauką" : "Suskleisti santrauką"}>
          <button type="button" className="flex items-center gap-1 font-medium" onClick={() => setPref("summaryCollapsed", !collapsed)}>
            <Sparkles className="size-4 text-violet-600" />
            Santrauka
          </button>
        </Tip>
        {collapsed && (
          <span data-raw className="min-w-0 flex-1 truncate text-muted-foreground">
            {firstLine}
          </span>
        )}
        <span className="flex-1" />
        <Tip label="Uždaryti santrauką">
          <button type="button" aria-label="Uždaryti santrauką" onClick={onClose}>
            <X className="size-4" />
          </button>
        </Tip>
      </div>
      {busy ? (
        <div className="mt-1 flex items-center gap-2 text-muted-foreground">
          <Loader2 className="size-4 animate-spin" />
          Apibendrinama…
        </div>
      ) : (
        !collapsed && (
          <div className="mt-1 space-y-2">
            <p data-raw data-summary-text className="whitespace-pre-wrap">
              {text}
            </p>
            {attachments.length > 0 && (
              <div className="flex flex-wrap gap-2">
                {attachments.map((a) => (
                  <AttachmentChip key={`${a.filename}-${a.size}`} compact attachment={a} onOpen={() => onOpen(a)} />
                ))}
              </div>
            )}
          </div>
        )
      )}
    </section>
  );
}
