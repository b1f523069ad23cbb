// What the scheduled view reads from a scheduled message's stored payload.
import type { ScheduledItem } from "../../api";
import type { LocalDraft } from "../../core/draftKeys";
import type { Quote } from "../../compose/sendInput";
import { fileNameOf } from "../../compose/sendInput";

export interface ScheduledMessage {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  bodyHtml: string;
  attachments: string[];
  threadId: string | null;
  replyToMessageId: string | null;
  forwardFrom: string | null;
  quote: Quote | null;
  followupDays: number;
  signatureHtml: string;
  images: { token: string; name: string; data_url: string; width: number }[];
}

const text = (v: unknown) => (typeof v === "string" ? v : "");
const optional = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);

export function parsePayload(item: ScheduledItem): ScheduledMessage | null {
  if (item.kind !== "send") return null;
  let p: Record<string, unknown>;
  try {
    const value: unknown = JSON.parse(item.payload);
    if (!value || typeof value !== "object" || Array.isArray(value)) return null;
    p = value as Record<string, unknown>;
  } catch {
    return null;
  }
  const quote =
    optional(p.quote_from) !== null || optional(p.quote_html) !== null
      ? { from: text(p.quote_from), html: text(p.quote_html), head: text(p.quote_head), text: text(p.quote_text) }
      : null;
  return {
    to: text(p.to),
    cc: text(p.cc),
    bcc: text(p.bcc),
    subject: text(p.subject),
    body: text(p.body),
    bodyHtml: text(p.body_html),
    attachments: Array.isArray(p.attachments) ? p.attachments.filter((a): a is string => typeof a === "string") : [],
    threadId: optional(p.thread_id),
    replyToMessageId: optional(p.reply_to_message_id),
    forwardFrom: optional(p.forward_from),
    quote,
    followupDays: typeof p.followup_days === "number" ? p.followup_days : 0,
    signatureHtml: text(p.signature_html),
    images: Array.isArray(p.inline_images) ? (p.inline_images as ScheduledMessage["images"]) : [],
  };
}

// The expanded row: only the recipients there are, the file names, the body or "—".
export function detailLines(m: ScheduledMessage): [string, string][] {
  const lines: [string, string][] = [["Kam", m.to]];
  if (m.cc.trim() !== "") lines.push(["Cc", m.cc]);
  if (m.bcc.trim() !== "") lines.push(["Bcc", m.bcc]);
  if (m.attachments.length > 0) lines.push(["Priedai", m.attachments.map(fileNameOf).join(", ")]);
  return lines;
}

export const bodyPreview = (m: ScheduledMessage) => m.body.trim() || "—";

export function localDraftOf(m: ScheduledMessage): LocalDraft {
  return { to: m.to, cc: m.cc, bcc: m.bcc, subject: m.subject, body: m.body, ...(m.bodyHtml ? { html: m.bodyHtml } : {}), files: m.attachments };
}

export const cancelText = (kind: string) => (kind === "send" ? "Atšaukti siuntimą" : kind === "followup" ? "Nebepriminti" : "Grąžinti dabar");
export const badgeText = (kind: string) => (kind === "send" ? "Siuntimas" : kind === "followup" ? "Priminsiu, jei neatsakys" : "Atidėta");
