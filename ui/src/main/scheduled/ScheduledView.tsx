// The "scheduled" folder: pending sends, snoozes and follow-ups, each cancellable; a send can be edited.
import { AlarmClock, BellRing, ChevronDown, ChevronRight, Clock } from "lucide-react";
import { useState } from "react";

import { api, type ScheduledItem } from "../../api";
import { draftStore } from "../../core/prefs";
import { Button } from "../../core/components";
import { formatMonthDayTime } from "../../core/format";
import { reportClientError } from "../../startup/reportClientError";
import { imgKey, type StoredImage } from "../../core/draftKeys";
import { loadImage } from "../../editor/images";
import { usePage, usePageView } from "../../mailbox/page";
import { badgeText, bodyPreview, cancelText, detailLines, localDraftOf, parsePayload, type ScheduledMessage } from "./rows";

async function measured(images: ScheduledMessage["images"]): Promise<StoredImage[]> {
  return Promise.all(
    images.map(async (i) => {
      const el = await loadImage(i.data_url).catch(() => null);
      return { token: i.token, name: i.name, src: i.data_url, w: el?.naturalWidth ?? i.width, h: el?.naturalHeight ?? 0, width: i.width };
    }),
  );
}

export function ScheduledView({ items }: { items: ScheduledItem[] }) {
  const page = usePage();
  const s = usePageView();
  const [open, setOpen] = useState<number | null>(null);
  const reload = () => void page.refresh.reloadQuietly();

  const cancel = async (item: ScheduledItem) => {
    try {
      await api.cancelScheduled(item.id);
    } catch (e) {
      reportClientError("error", e);
    }
    reload();
  };

  // The texts and images go to the draft store first: a failed cancel keeps them and opens nothing.
  const edit = async (item: ScheduledItem, m: ScheduledMessage) => {
    const key = `sched:${item.id}`;
    draftStore.set(key, localDraftOf(m));
    if (m.images.length > 0) draftStore.set(imgKey(key), await measured(m.images));
    try {
      await api.cancelScheduled(item.id);
    } catch (e) {
      reportClientError("error", e);
      return;
    }
    setOpen(null);
    const signature = m.signatureHtml === "" ? "" : (s.settings?.signatures.find((sig) => sig.body === m.signatureHtml)?.name ?? "");
    page.openComposer({
      draftKey: key,
      threadId: m.threadId ?? undefined,
      replyToMessageId: m.replyToMessageId,
      forwardFrom: m.forwardFrom,
      quote: m.quote,
      followupDays: m.followupDays,
      signature,
    });
    reload();
  };

  return (
    <div className="flex-1 overflow-y-auto" data-scheduled-view>
      {items.length === 0 && <p className="p-4 text-sm text-muted-foreground">Suplanuotų veiksmų nėra</p>}
      {items.map((item) => {
        const m = parsePayload(item);
        const expanded = open === item.id && m !== null;
        const Icon = item.kind === "send" ? Clock : item.kind === "followup" ? BellRing : AlarmClock;
        return (
          <div key={item.id} className="border-b border-border px-3 py-2 text-sm" data-scheduled-row={item.id}>
            <div className="flex items-center gap-2">
              <span className="inline-flex items-center gap-1 rounded bg-muted px-1.5 py-0.5 text-xs">
                <Icon className="size-3" />
                {badgeText(item.kind)}
              </span>
              <span className="text-xs text-muted-foreground">{formatMonthDayTime(item.run_at)}</span>
            </div>
            {m ? (
              <button type="button" className="mt-1 flex items-center gap-1 text-left" onClick={() => setOpen(expanded ? null : item.id)} aria-expanded={expanded}>
                {expanded ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
                <span data-raw>{item.label}</span>
              </button>
            ) : (
              <div className="mt-1" data-raw>
                {item.label}
              </div>
            )}
            {expanded && m && (
              <div className="mt-1 space-y-0.5 rounded bg-muted/50 p-2" data-scheduled-detail>
                {detailLines(m).map(([label, value]) => (
                  <div key={label}>
                    <span className="text-muted-foreground">{label}</span> <span data-raw>{value}</span>
                  </div>
                ))}
                <pre className="whitespace-pre-wrap font-sans" data-raw>
                  {bodyPreview(m)}
                </pre>
              </div>
            )}
            <div className="mt-1 flex gap-1">
              {m && (
                <Button size="sm" variant="outline" onClick={() => void edit(item, m)}>
                  Redaguoti
                </Button>
              )}
              <Button size="sm" variant="ghost" onClick={() => void cancel(item)}>
                {cancelText(item.kind)}
              </Button>
            </div>
          </div>
        );
      })}
      <p className="p-3 text-xs text-muted-foreground">Suplanuoti veiksmai vykdomi, kai programa įjungta.</p>
    </div>
  );
}
