// Mounted in the main view: the undo toasts of delayed sends from every window.
import { useEffect } from "react";

import type { UndoQueued } from "../../compose/queueDelayedSend";
import { translate } from "../../core/i18n";
import { toast } from "../../core/toast";
import { listen } from "../../platform";
import { usePage } from "../../mailbox/page";
import { createPending, type ToastPort } from "./pending";

const port: ToastPort = {
  show: (id, title, left, onUndo) =>
    toast(translate(title), {
      id,
      duration: Infinity,
      description: left > 0 ? translate("Atšaukti galima dar {0} s").replace("{0}", String(left)) : undefined,
      action: onUndo ? { label: "Atšaukti", onClick: onUndo } : undefined,
    }),
  dismiss: (id) => toast.dismiss(id),
  success: (text) => toast.success(text, { duration: 3000 }),
  failure: (text, description) => toast.error(text, { duration: 8000, description }),
};

export function UndoSendToasts() {
  const page = usePage();
  useEffect(() => {
    const pending = createPending(port, (init) => {
      page.store.set({ mode: "mail", settingsPage: { open: false } });
      page.openComposer({ ...init, draftKey: init.draftKey ?? "new" });
    });
    const subs = [
      listen<UndoQueued>("undo-send-queued", (e) => pending.queued(e.payload)),
      listen<{ id: number; error?: string; unknown?: boolean }>("delayed-sent", (e) =>
        pending.sent(Number(e.payload.id), e.payload.error, e.payload.unknown === true),
      ),
    ];
    return () => {
      pending.dispose();
      for (const s of subs) void s.then((off) => off());
    };
  }, [page]);
  return null;
}
