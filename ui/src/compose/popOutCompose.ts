// Moving a composer into its own window: a new message takes its local entries to a key of its own.
import { api } from "../api";
import { draftStore, writeJson } from "../core/prefs";
import { imgKey, metaKey, popOutKey } from "../core/draftKeys";
import type { ComposeInit } from "./types";

export const popKey = (key: string) => `bq-pop:${key}`;

export function movePopOutDraft(init: ComposeInit, now: number): { key: string; init: ComposeInit } {
  const key = popOutKey(init.draftKey, now);
  let draftKey = init.draftKey;
  if (!draftKey || draftKey === "new") {
    draftKey = `new:${key}`;
    for (const suffix of [(k: string) => k, metaKey, imgKey]) {
      const value = draftStore.get(suffix("new"));
      if (value !== null) draftStore.set(suffix(draftKey), value);
      draftStore.removeOne(suffix("new"));
    }
  }
  const moved = { ...init, draftKey };
  writeJson(popKey(key), moved);
  return { key, init: moved };
}

export function popOutCompose(init: ComposeInit, title?: string | null): Promise<null> {
  const { key } = movePopOutDraft(init, Date.now());
  return api.openWindow("compose", key, title?.trim() || init.subject?.trim() || "Naujas laiškas");
}
