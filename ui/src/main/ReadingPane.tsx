import { Loader2, Mail } from "lucide-react";

import { AskPanel } from "../ask/AskPanel";
import { EmbeddedComposer } from "../compose/EmbeddedComposer";
import { Button } from "../core/components";
import { MainReader } from "../reader/MainReader";
import { usePrefs } from "../core/prefs";
import { BulkPanel } from "./BulkPanel";
import { usePage, usePageView } from "../mailbox/page";
import { signedIn } from "../mailbox/store";

// The pane's content, first match wins: composer, bulk panel, Ask-AI, the switch spinner, the reader, the empty state.
export function ReadingPane() {
  const page = usePage();
  const s = usePageView();
  const { prefs } = usePrefs();
  const full = prefs.readingPane === "full";
  if (s.composer) return <EmbeddedComposer init={s.composer} onClose={() => (page.store.set({ composer: null }), void page.refresh.reloadQuietly())} />;
  if (s.checked.size > 0) return <BulkPanel />;
  if (s.askOpen) return <AskPanel onBack={full ? () => page.store.set({ askOpen: false }) : undefined} />;
  if (s.openThread && s.switching)
    return (
      <div className="flex h-full items-center justify-center">
        <Loader2 className="size-6 animate-spin text-muted-foreground" />
      </div>
    );
  if (s.openThread) {
    const row = s.openThread;
    return (
      <div className="flex h-full min-h-0 flex-col">
        {s.fromAsk && (
          <Button size="sm" variant="ghost" className="m-2 self-start" onClick={() => page.store.set({ askOpen: true })}>
            Grįžti į AI pokalbį
          </Button>
        )}
        <MainReader
          row={row}
          version={`${row.internal_date}|${row.thread_count}|${s.readerVersion}`}
          onBack={full ? () => page.store.set({ openThread: null }) : undefined}
        />
      </div>
    );
  }
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-muted-foreground">
      <Mail className="size-10 text-slate-300" />
      {signedIn(s) ? (
        <>
          <p>Pasirink laišką</p>
          <p className="text-sm">
            Paspausk <kbd className="rounded border px-1">?</kbd> – klaviatūros trumpiniai
          </p>
        </>
      ) : (
        <p>Prisijunk prie Gmail, kad pradėtum</p>
      )}
    </div>
  );
}
