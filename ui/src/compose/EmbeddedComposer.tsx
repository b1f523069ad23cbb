// The composer in the main window's reading pane, fed by the page's settings and accounts.
import { errorText } from "../core/format";
import { toast } from "../core/toast";
import { usePage, usePageStore } from "../mailbox/page";
import type { ComposerInit } from "../mailbox/store";
import { unifiedActive } from "../mailbox/store";
import { popOutCompose } from "./popOutCompose";
import { Composer } from "./Composer";

export function EmbeddedComposer({ init, onClose }: { init: ComposerInit; onClose: () => void }) {
  const page = usePage();
  const s = usePageStore();
  const settings = s.settings;
  const newWithoutThread = !init.threadId && unifiedActive(s);
  return (
    <Composer
      key={init.draftKey}
      init={init}
      templates={settings?.templates ?? []}
      signatures={settings?.signatures ?? []}
      sigDefault={settings?.sig_default ?? ""}
      onClose={onClose}
      onSent={(message) => {
        page.store.set({ composer: null });
        if (message !== "") toast.success(message ?? "Laiškas išsiųstas");
        void page.refresh.sync(true);
      }}
      onPopOut={(values) => {
        page.store.set({ composer: null });
        popOutCompose(values).catch((e) => toast.error(errorText(e)));
      }}
      from={
        newWithoutThread
          ? {
              accounts: s.accounts.filter((a) => a.email !== ""),
              active: s.active,
              onPick: (id) => void page.refresh.quickSwitch(id).catch((e) => toast.error(errorText(e))),
            }
          : undefined
      }
    />
  );
}
