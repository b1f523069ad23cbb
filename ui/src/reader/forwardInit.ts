// Starting states of a forward and of an answer to a forwarded message's original author.
import type { Attachment, MessageView } from "../api";
import { uiLang } from "../core/i18n";
import { extractQuotedHtml, parseForwardedHeader, type ForwardedHeader } from "../quote";
import { isDraft, isMine } from "./derive";

export interface ForwardInit {
  draftKey: string;
  subject: string;
  body: string;
  to?: string;
  forwardFrom?: string;
  forwardAttachments?: Attachment[];
  quote?: { from: string; html: string; head: string; text: string };
}

export const forwardSubject = (subject: string) => (/^\s*(fwd|fw|pers):/i.test(subject) ? subject : `Fwd: ${subject}`);

export function forwardInit(m: MessageView): ForwardInit {
  return {
    subject: forwardSubject(m.subject),
    body: "",
    forwardFrom: m.id,
    forwardAttachments: (m.attachments ?? []).filter((a) => !a.content_id),
    draftKey: `fwd:${m.id}`,
  };
}

export interface AuthorTarget {
  message: MessageView;
  header: ForwardedHeader;
}

// The newest message that is not a draft nor my own, holding a forwarded block from someone else.
export function authorTarget(visible: MessageView[], own: Set<string>): AuthorTarget | null {
  const message = [...visible].reverse().find((m) => !isDraft(m) && !(isMine(m, own) && m.labels.includes("SENT")));
  if (!message) return null;
  const header = parseForwardedHeader(message.body_text || message.snippet);
  if (!header) return null;
  const sender = message.from_addr.toLowerCase();
  if (own.has(header.email) || sender.includes(header.email)) return null;
  return { message, header };
}

// The Lithuanian header line's verb, the same in every non-English interface.
const writtenBy = /rašė:/.source;

export const stripForwardPrefixes = (subject: string) => subject.replace(/^\s*(?:(?:fwd|fw|pers|wg|tr|rv|i)\s*:\s*)+/i, "");

export function authorInit({ message, header }: AuthorTarget, lang: string = uiLang): ForwardInit {
  const base = header.subject || stripForwardPrefixes(message.subject);
  const subject = /^re\s*:/i.test(base) ? base : `Re: ${base}`;
  const head =
    lang === "en"
      ? `On ${header.date ? `${header.date}, ` : ""}${header.from} wrote:`
      : `${header.date ? `${header.date}, ` : ""}${header.from} ${writtenBy}`;
  const quoted = header.body
    .split("\n")
    .map((l) => `> ${l}`)
    .join("\n");
  const html = message.body_html ? extractQuotedHtml(message.body_html) : null;
  const init: ForwardInit = { to: header.from, subject, body: "", draftKey: `orig:${message.id}` };
  if (html) init.quote = { from: message.id, html, head, text: `${head}\n${quoted}` };
  else init.body = `\n\n${head}\n${quoted}`;
  return init;
}
