// A stored message as the reader receives it, for tests; only what a case cares about is given.
import type { MessageView } from "../api";

export function messageView(over: Partial<MessageView> = {}): MessageView {
  return {
    id: "m1",
    thread_id: "t",
    from_addr: "Ona <ona@x.lt>",
    reply_to: "",
    to_addr: "me@x.lt",
    cc: "",
    subject: "Tema",
    date: "",
    snippet: "",
    body_text: "",
    body_html: "",
    internal_date: 1,
    is_unread: false,
    labels: "INBOX",
    message_id_header: "",
    references: "",
    summary: null,
    attachments: [],
    category: null,
    reaction: "",
    in_reply_to: "",
    bulk: "",
    ...over,
  };
}
