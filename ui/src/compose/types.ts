import type { Quote } from "./sendInput";

// A forwarded message's attachment as the composer carries it along.
export interface ForwardAttachment {
  attachment_id?: string;
  filename: string;
  mime_type: string;
  size: number;
}

// The composer's starting state; every field optional.
export interface ComposeInit {
  to?: string;
  cc?: string;
  bcc?: string;
  subject?: string;
  body?: string;
  html?: string;
  threadId?: string;
  replyToMessageId?: string | null;
  forwardFrom?: string | null;
  forwardAttachments?: ForwardAttachment[];
  quote?: Quote | null;
  draftKey?: string;
  draftId?: string | null;
  draftFrom?: string | null;
  // The attachment paths a reply box hands to its pop-out (the reply keeps them beside its text).
  files?: string[];
  followupDays?: number;
  // The signature to start with, by name; the default signature otherwise.
  signature?: string | null;
}
