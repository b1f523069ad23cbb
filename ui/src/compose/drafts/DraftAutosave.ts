// The autosave of a compose surface as a hook: one controller per draft key, kept across renders.
import { useEffect, useRef, useSyncExternalStore } from "react";

import { api, type SendInput } from "../../api";
import { currentWindow, emit } from "../../platform";
import { createAutosave, type Autosave } from "./autosave";

// How the surface went away decides what its autosave does then.
export type Ending = "sent" | "discarded" | "popped" | null;

export function announceMailChanged(): void {
  if (currentWindow().label !== "main") emit("mail-changed").catch(() => undefined);
}

const deps = {
  saveDraft: (input: SendInput) => api.saveDraft(input),
  deleteDraft: (id: string) => api.deleteDraft(id),
  announce: announceMailChanged,
  now: () => Date.now(),
};

export interface DraftAutosaveHandle extends Autosave {
  draftId: string | null;
  savedAt: number | null;
  // The surface says how it ends before it goes away.
  end(how: Ending): void;
}

export function useDraftAutosave(
  key: string,
  input: SendInput,
  enabled: boolean,
  startDraftId: string | null,
  replyMode: boolean,
  parkOnLeave: boolean,
): DraftAutosaveHandle {
  const ref = useRef<Autosave | null>(null);
  ref.current ??= createAutosave(key, input, startDraftId, replyMode, deps);
  const saver = ref.current;
  const ending = useRef<Ending>(null);
  useSyncExternalStore(saver.subscribe, saver.stateKey, saver.stateKey);
  saver.setEnabled(enabled && ending.current === null);
  saver.update(input);

  useEffect(
    () => () => {
      if (ending.current !== null) return;
      // A new message parks on the next tick; anything else saves what is still waiting.
      if (parkOnLeave) setTimeout(() => void saver.park(), 0);
      else void saver.flush();
    },
    [saver, parkOnLeave],
  );

  const { draftId, savedAt } = saver.state();
  return {
    ...saver,
    draftId,
    savedAt,
    // A sent, discarded or popped-out message saves nothing more here.
    end: (how: Ending) => {
      ending.current = how;
      if (how !== null) saver.setEnabled(false);
    },
  };
}
