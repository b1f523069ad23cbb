// The main window's delayed sends: one countdown toast per id until the core reports the send.
import { api } from "../../api";
import { draftStore } from "../../core/prefs";
import { imgKey, metaKey, removeDraftKeys } from "../../core/draftKeys";
import type { UndoQueued } from "../../compose/queueDelayedSend";
import type { ComposeInit } from "../../compose/types";

export interface ToastPort {
  show(id: string, title: string, secondsLeft: number, onUndo: (() => void) | null): void;
  dismiss(id: string): void;
  success(text: string): void;
  failure(text: string, description: string): void;
}

export const toastId = (id: number) => `undo-send-${id}`;

// The message goes back under "undo:"+id with its images and mailbox draft id, then the old keys go.
export function restoreMessage(q: UndoQueued): ComposeInit {
  const key = `undo:${q.id}`;
  draftStore.set(key, q.local);
  if (q.init.draftId) draftStore.set(metaKey(key), { draftId: q.init.draftId });
  const images = q.drop.length > 0 ? draftStore.get(imgKey(q.drop[0])) : null;
  if (images !== null) draftStore.set(imgKey(key), images);
  removeDraftKeys(q.drop);
  return { ...q.init, draftKey: key };
}

export function createPending(port: ToastPort, openComposer: (init: ComposeInit) => void, cancelDelayed = (id: number) => api.cancelDelayed(id)) {
  const pending = new Map<number, { q: UndoQueued; left: number; timer: ReturnType<typeof setInterval> | null }>();

  const stop = (id: number) => {
    const entry = pending.get(id);
    if (entry?.timer) clearInterval(entry.timer);
    if (entry) entry.timer = null;
  };
  const draw = (id: number) => {
    const entry = pending.get(id);
    if (!entry) return;
    port.show(toastId(id), entry.q.title, entry.left, entry.left > 0 ? () => void undo(id) : null);
  };

  async function undo(id: number): Promise<void> {
    stop(id);
    const ok = await cancelDelayed(id).catch(() => false);
    const entry = pending.get(id);
    if (ok !== true || !entry) return;
    pending.delete(id);
    port.dismiss(toastId(id));
    openComposer(restoreMessage(entry.q));
  }

  return {
    queued(q: UndoQueued) {
      const entry = { q, left: Math.max(0, q.sec), timer: null as ReturnType<typeof setInterval> | null };
      pending.set(q.id, entry);
      if (entry.left > 0)
        entry.timer = setInterval(() => {
          entry.left -= 1;
          if (entry.left <= 0) stop(q.id);
          draw(q.id);
        }, 1000);
      draw(q.id);
    },
    // unknown: the core kept a message that may have gone out; handing it back would invite a second copy.
    sent(id: number, error?: string, unknown = false) {
      const entry = pending.get(id);
      if (!entry) return;
      stop(id);
      pending.delete(id);
      port.dismiss(toastId(id));
      if (error === undefined || error === null) {
        removeDraftKeys(entry.q.drop);
        port.success("Laiškas išsiųstas");
      } else if (unknown) {
        removeDraftKeys(entry.q.drop);
        port.failure("Laiškas galėjo išeiti", error);
      } else {
        port.failure("Laiško išsiųsti nepavyko", error);
        openComposer(restoreMessage(entry.q));
      }
    },
    undo,
    dispose() {
      for (const id of pending.keys()) stop(id);
      pending.clear();
    },
  };
}
