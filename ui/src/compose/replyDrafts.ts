// The reply box's drafts: resumed from the thread's mailbox draft, and after a sent reply only
// the drafts this box wrote go; drafts made elsewhere stay.
import { api, type MessageView } from "../api";
import { draftStore } from "../core/prefs";
import { editableDraft } from "./drafts/convert";
import { filesKey, metaKey, writeImages } from "../core/draftKeys";

export const replyKey = (threadId: string) => `reply:${threadId}`;

// The reply's attachment paths beside its text; an empty list leaves no entry.
export function keepReplyFiles(threadId: string, files: string[]): string[] {
  if (files.length === 0) draftStore.removeOne(filesKey(replyKey(threadId)));
  else draftStore.set(filesKey(replyKey(threadId)), files);
  return files;
}

// A thread opened with a draft and no local reply: the draft's text, images and mailbox id become
// the reply's entries, so the box continues that draft. False when a local reply was there first.
export async function resumeDraftReply(threadId: string, draft: MessageView, draftIdOf = (id: string) => api.draftId(id)): Promise<boolean> {
  const key = replyKey(threadId);
  if (draftStore.get(key) !== null) return false;
  const [body, draftId] = await Promise.all([editableDraft(draft), draftIdOf(draft.id).catch(() => null)]);
  if (draftStore.get(key) !== null) return false;
  draftStore.set(key, body.html ? { body: body.text, html: body.html } : { body: body.text });
  writeImages(key, body.images);
  if (draftId) draftStore.set(metaKey(key), { draftId });
  return true;
}

// The thread's draft messages whose mailbox draft id is the autosave's, noted before sending.
export async function ownDrafts(draftMessageIds: readonly string[], autosaveId: string | null, draftIdOf = (id: string) => api.draftId(id)): Promise<string[]> {
  if (!autosaveId) return [];
  const ids = await Promise.all(draftMessageIds.map((m) => draftIdOf(m).then((d) => (d === autosaveId ? m : null), () => null)));
  return ids.filter((m): m is string => m !== null);
}

export function discardQuietly(messageIds: readonly string[], discard = (id: string) => api.discardDraft(id)): Promise<void> {
  return Promise.all(messageIds.map((m) => discard(m).catch(() => null))).then(() => undefined);
}
