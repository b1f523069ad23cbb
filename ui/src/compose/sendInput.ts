// The outgoing message of both compose surfaces as the core reads it.
import type { InlineImage, SendInput } from "../api";

// What a surface has written, in the same shape for the composer and the reply box.
export interface Outgoing {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  html: string;
  files: string[];
  threadId: string | null;
  replyToMessageId: string | null;
  forwardFrom: string | null;
  forwardHead: string | null;
  quote: Quote | null;
  signatureHtml: string;
  followupDays: number;
}

export interface Quote {
  from: string;
  html: string;
  head: string;
  text: string;
}

// "save": the autosave; "send" and "delayed": the send button; "schedule": a moment picked.
export type SendPath = "save" | "send" | "delayed" | "schedule";

// Every key is sent (the reader refuses null lists and a null bcc); only an empty `body_html`
// and `followup_days` 0 are left out.
export function buildSendInput(m: Outgoing, path: SendPath, draftId: string | null, images: InlineImage[]): SendInput {
  const input: SendInput = {
    to: m.to,
    cc: m.cc,
    bcc: m.bcc,
    subject: m.subject,
    body: m.body,
    thread_id: m.threadId,
    reply_to_message_id: m.replyToMessageId,
    attachments: [...m.files],
    forward_from: m.forwardFrom,
    forward_head: m.forwardHead,
    quote_html: m.quote?.html ?? null,
    quote_text: m.quote?.text ?? null,
    quote_head: m.quote?.head ?? null,
    quote_from: m.quote?.from ?? null,
    // A scheduled message must not replace the draft before it goes out.
    draft_id: path === "schedule" ? null : draftId,
    signature_html: m.signatureHtml,
    inline_images: path === "send" || path === "delayed" || path === "schedule" ? images : [],
  };
  if (m.html !== "") input.body_html = m.html;
  if (m.followupDays > 0) input.followup_days = m.followupDays;
  return input;
}

export type Surface = "composer" | "reply";

export function sendEnabled(surface: Surface, m: Pick<Outgoing, "to" | "body" | "files" | "forwardFrom">, sending: boolean): boolean {
  if (sending) return false;
  if (surface === "reply") return m.body.trim() !== "";
  return m.to.trim() !== "" && (m.body.trim() !== "" || m.forwardFrom !== null || m.files.length > 0);
}

// A template goes after the body with exactly one blank line between.
export function appendTemplate(body: string, template: string): string {
  const head = body.replace(/\s+$/, "");
  return head === "" ? template : `${head}\n\n${template}`;
}

// The file name of a local path, whichever separator it uses.
export const fileNameOf = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

// Adds paths not yet present, keeping the order.
export function addPaths(list: readonly string[], paths: readonly string[]): string[] {
  const out = [...list];
  for (const p of paths) if (!out.includes(p)) out.push(p);
  return out;
}
