// A delayed send with its undo toast in the main window, whichever window queued it.
import { api, type SendInput } from "../api";
import { emit } from "../platform";
import type { LocalDraft } from "../core/draftKeys";
import type { ComposeInit } from "./types";

export interface UndoQueued {
  id: number;
  sec: number;
  title: string;
  init: ComposeInit & { draftId: string | null };
  local: LocalDraft;
  drop: string[];
}

export function undoPayload(id: number, input: SendInput, seconds: number, title: string, init: ComposeInit, drop: string[]): UndoQueued {
  return {
    id,
    sec: seconds,
    title,
    init: {
      ...init,
      draftId: input.draft_id ?? init.draftId ?? null,
      ...(input.followup_days ? { followupDays: input.followup_days } : {}),
    },
    local: {
      to: input.to,
      cc: input.cc,
      bcc: input.bcc ?? "",
      subject: input.subject,
      body: input.body,
      ...(input.body_html ? { html: input.body_html } : {}),
      files: input.attachments ?? [],
    },
    drop,
  };
}

export async function queueDelayedSend(input: SendInput, seconds: number, title: string, init: ComposeInit, drop: string[]): Promise<number> {
  const id = await api.sendDelayed(input, seconds * 1000);
  await emit("undo-send-queued", undoPayload(id, input, seconds, title, init, drop)).catch(() => undefined);
  return id;
}
