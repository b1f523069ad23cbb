// The mailbox draft of one compose surface: saved 2 s after the last change, parked when a new
// message is closed, and saved at once when the surface goes away with a save still pending.
import type { SendInput } from "../../api";
import { draftStore } from "../../core/prefs";
import { isBlankDraft, metaKey, readMetaId, removeDraftKeys } from "../../core/draftKeys";

export const saveDelayMs = 2000;

export interface AutosaveDeps {
  saveDraft(input: SendInput): Promise<string>;
  deleteDraft(id: string): Promise<unknown>;
  // "mail-changed" for the main window's lists; the main window itself does not send it.
  announce(): void;
  now(): number;
}

interface Snapshot {
  to: string;
  subject: string;
  body: string;
  files: string;
}

const snapshotOf = (input: SendInput): Snapshot => ({
  to: input.to.trim(),
  subject: input.subject.trim(),
  body: input.body.trim(),
  files: input.attachments.join("|"),
});

// Cc and Bcc alone never start a save; they go with the next one.
export function hasChanged(input: SendInput, start: Snapshot, replyMode: boolean): boolean {
  if (replyMode) return input.body.trim() !== "";
  const now = snapshotOf(input);
  const differs = (a: string, b: string) => a !== "" && a !== b;
  return differs(now.to, start.to) || differs(now.subject, start.subject) || differs(now.body, start.body) || differs(now.files, start.files);
}

// The fields whose change restarts the timer (not Bcc).
const watched = (i: SendInput) => JSON.stringify([i.body, i.body_html ?? "", i.subject, i.to, i.cc, i.attachments]);

export interface AutosaveState {
  draftId: string | null;
  savedAt: number | null;
}

export function createAutosave(key: string, start: SendInput, startDraftId: string | null, replyMode: boolean, deps: AutosaveDeps) {
  let draftId = readMetaId(key) ?? startDraftId;
  let savedAt: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let latest = start;
  let lastWatched = watched(start);
  let enabled = true;
  const snapshot = snapshotOf(start);
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((l) => l());

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const hold = (id: string) => {
    draftId = id;
    draftStore.set(metaKey(key), { draftId: id });
  };

  async function save(): Promise<void> {
    timer = null;
    const input = latest;
    if (!hasChanged(input, snapshot, replyMode)) return;
    try {
      const id = await deps.saveDraft({ ...input, draft_id: draftId });
      if (id) {
        hold(id);
        deps.announce();
      }
      savedAt = deps.now();
      notify();
    } catch {
      // The local entries stay the safety copy; the next change tries again.
    }
  }

  return {
    state: (): AutosaveState => ({ draftId, savedAt }),
    stateKey: () => `${draftId ?? ""}|${savedAt ?? ""}`,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setEnabled(on: boolean) {
      enabled = on;
      if (!on) cancel();
    },
    // Called with the surface's current input on every change.
    update(input: SendInput) {
      latest = input;
      const w = watched(input);
      if (w === lastWatched) return;
      lastWatched = w;
      if (!enabled || !hasChanged(input, snapshot, replyMode)) return;
      cancel();
      timer = setTimeout(() => void save(), saveDelayMs);
    },
    pending: () => timer !== null,
    // Leaving with a save still waiting: it runs now, and its answered id still reaches ":meta".
    flush(): Promise<void> {
      if (timer === null) return Promise.resolve();
      cancel();
      return save();
    },
    clear(remote = true) {
      cancel();
      removeDraftKeys([key]);
      const id = draftId;
      draftId = null;
      savedAt = null;
      notify();
      if (remote && id) deps.deleteDraft(id).catch(() => undefined);
    },
    detach() {
      cancel();
      draftStore.removeOne(metaKey(key));
      const id = draftId;
      draftId = null;
      savedAt = null;
      notify();
      if (id) deps.deleteDraft(id).catch(() => undefined);
    },
    adopt(id: string) {
      hold(id);
      notify();
    },
    // Keep the text as a mailbox draft and free the local entries; true when they could be freed.
    async park(): Promise<boolean> {
      cancel();
      const input = latest;
      const blank = isBlankDraft({ to: input.to, cc: input.cc, bcc: input.bcc, subject: input.subject, body: input.body, files: input.attachments });
      if (blank) {
        removeDraftKeys([key]);
        return true;
      }
      try {
        const id = await deps.saveDraft({ ...input, draft_id: draftId });
        if (!id) return false;
        removeDraftKeys([key]);
        deps.announce();
        return true;
      } catch {
        return false;
      }
    },
  };
}

export type Autosave = ReturnType<typeof createAutosave>;
