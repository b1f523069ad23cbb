// After a sent reply only the drafts this reply box wrote go; drafts made elsewhere stay.
import { api } from "../api";

// The thread's draft messages whose mailbox draft id is the autosave's, noted before sending.
export async function ownDrafts(draftMessageIds: readonly string[], autosaveId: string | null, draftIdOf = (id: string) => api.draftId(id)): Promise<string[]> {
  if (!autosaveId) return [];
  const ids = await Promise.all(draftMessageIds.map((m) => draftIdOf(m).then((d) => (d === autosaveId ? m : null), () => null)));
  return ids.filter((m): m is string => m !== null);
}

export function discardQuietly(messageIds: readonly string[], discard = (id: string) => api.discardDraft(id)): Promise<void> {
  return Promise.all(messageIds.map((m) => discard(m).catch(() => null))).then(() => undefined);
}
