// The update card, the version button, and the checks and runs behind them.
import { Loader2, Sparkles } from "lucide-react";
import { useEffect } from "react";

import { Button, Tip } from "../../core/components";
import { errorText } from "../../core/format";
import { translationActive } from "../../core/i18n";
import { usePrefs } from "../../core/prefs";
import { toast } from "../../core/toast";
import { listen, onWindowFocus, type Unlisten } from "../../platform";
import { usePage, usePageView, type Page } from "../../mailbox/page";
import { lastLines, shownNotes } from "./updateLogic";

const checkEveryMs = 30 * 60_000;

const patch = (page: Page, p: Partial<ReturnType<Page["store"]["get"]>["update"]>) => page.store.set((s) => ({ update: { ...s.update, ...p } }));

async function check(page: Page, force: boolean) {
  const info = await page.api.checkUpdate(force);
  patch(page, { info });
  return info;
}

export async function runUpdate(page: Page): Promise<void> {
  if (page.store.get().update.running) return;
  patch(page, { running: true });
  try {
    await page.api.runUpdate();
    toast.loading("Atnaujinama fone…", { id: "update", duration: Infinity, description: "Užtruks 1–3 min. Galite dirbti toliau – programa persikraus pati." });
  } catch (e) {
    patch(page, { running: false });
    toast.error(errorText(e));
  }
}

export async function versionClick(page: Page): Promise<void> {
  const { info } = page.store.get().update;
  if (info?.available) return runUpdate(page);
  patch(page, { checking: true });
  try {
    const next = await check(page, true);
    if (!next.available)
      toast.success(translationActive ? `You have the latest version (${next.current})` : `Naudoji naujausią versiją (${next.current})`);
  } catch (e) {
    toast.error(errorText(e));
  }
  page.clock.setTimeout(() => patch(page, { checking: false }), 600);
}

// Checks on focus and every 30 minutes, and the failed-update report; the start-up check is the refresh's.
export function useUpdateWatch(): void {
  const page = usePage();
  useEffect(() => {
    const quiet = () => void check(page, false).catch(() => undefined);
    const timer = window.setInterval(quiet, checkEveryMs);
    const unlisten: Promise<Unlisten>[] = [
      onWindowFocus(quiet),
      listen<string>("update-failed", (e) => {
        patch(page, { running: false });
        toast.dismiss("update");
        toast.error("Atnaujinti nepavyko", {
          duration: 20_000,
          description: lastLines(String(e.payload ?? "")),
          action: { label: "Žurnalas", onClick: () => void page.api.openUpdateLog().catch(() => undefined) },
        });
      }),
    ];
    return () => {
      window.clearInterval(timer);
      for (const u of unlisten) void u.then((f) => f());
    };
  }, [page]);
}

export function UpdateCard() {
  const page = usePage();
  const { update } = usePageView();
  const info = update.info;
  if (!info?.available) return null;
  return (
    <div className="mb-2 space-y-2 rounded-lg border border-violet-200 bg-violet-50 p-2 text-xs dark:border-violet-900 dark:bg-violet-950" data-update-card>
      <div className="flex items-center gap-1 font-medium">
        <Sparkles className="size-3.5" />
        {"Nauja versija"} <span data-raw>{info.available}</span>
      </div>
      {info.notes && (
        <button type="button" className="text-violet-700 underline" onClick={() => patch(page, { notes: !update.notes })}>
          {update.notes ? "Slėpti" : "Kas naujo?"}
        </button>
      )}
      {update.notes && <pre className="max-h-48 overflow-y-auto whitespace-pre-wrap font-sans" data-raw data-update-notes>{shownNotes(info.notes)}</pre>}
      <Button size="sm" className="w-full" disabled={update.running} onClick={() => void runUpdate(page)}>
        {update.running && <Loader2 className="animate-spin" />}
        {update.running ? "Atnaujinama…" : "Atnaujinti"}
      </Button>
    </div>
  );
}

export function VersionButton() {
  const page = usePage();
  const { update } = usePageView();
  if (!update.info) return null;
  return (
    <Tip label={update.info.available ? "Atnaujinti į naują versiją" : "Tikrinti, ar yra naujesnė versija"}>
      <button type="button" data-version-button className="flex items-center gap-1 px-1 pb-1 text-xs text-muted-foreground hover:underline" onClick={() => void versionClick(page)}>
        <span data-raw>{`Brindlet ${update.info.current}`}</span>
        {update.checking && <Loader2 className="size-3 animate-spin" />}
        {update.info.available && (
          <>
            {" · "}
            <span>Atnaujinti</span>
          </>
        )}
      </button>
    </Tip>
  );
}

export function UpdateCorner({ collapsed }: { collapsed: boolean }) {
  const { update } = usePageView();
  const { setPref } = usePrefs();
  const available = update.info?.available;
  if (collapsed)
    return available ? (
      <Tip label={`Nauja versija ${available}`} side="right">
        <Button size="icon-sm" variant="ghost" aria-label={`Nauja versija ${available}`} onClick={() => setPref("sidebarCollapsed", false)}>
          <Sparkles className="size-4 text-violet-600" />
        </Button>
      </Tip>
    ) : null;
  return (
    <>
      <UpdateCard />
      <VersionButton />
    </>
  );
}
