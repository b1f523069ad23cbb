// The reader's derived lists, recomputed from the loaded messages on every change.
import type { Attachment, MessageView } from "../api";
import { displayName, emailAddress, isCalendarFile } from "../core/format";
import { splitAddresses } from "../recipients/addressList";

export interface Reaction {
  emoji: string;
  who: string;
  mine: boolean;
}

export const labelsOf = (m: Pick<MessageView, "labels">): string[] => (m.labels ? m.labels.split(",").filter((l) => l !== "") : []);
export const hasLabel = (m: Pick<MessageView, "labels">, label: string) => labelsOf(m).includes(label);
export const isDraft = (m: MessageView) => hasLabel(m, "DRAFT");
export const isTrashed = (m: MessageView) => hasLabel(m, "TRASH");

export function ownAddresses(accountEmail: string, ownEmails: string[]): Set<string> {
  return new Set([accountEmail, ...ownEmails].map((a) => emailAddress(a).toLowerCase()).filter((a) => a !== ""));
}

export const isMine = (m: Pick<MessageView, "from_addr">, own: Set<string>) => own.has(emailAddress(m.from_addr).toLowerCase());

export interface Derived {
  shown: MessageView[];
  visible: MessageView[];
  reactions: Map<string, Reaction[]>;
  last: MessageView | undefined;
  starred: boolean;
  inInbox: boolean;
  allTrashed: boolean;
  drafts: MessageView[];
}

export function derive(messages: MessageView[], accountEmail: string, onlyMessage?: string | null): Derived {
  const notDraft = messages.filter((m) => !isDraft(m));
  const everyTrashed = notDraft.length > 0 && notDraft.every(isTrashed);
  const shown = everyTrashed ? notDraft : notDraft.filter((m) => !isTrashed(m));
  const byHeader = new Map(shown.filter((m) => m.message_id_header).map((m) => [m.message_id_header, m]));
  const reactions = new Map<string, Reaction[]>();
  const reactionIds = new Set<string>();
  const me = accountEmail.toLowerCase();
  for (const m of shown) {
    const target = m.reaction && m.in_reply_to ? byHeader.get(m.in_reply_to) : undefined;
    if (!target) continue;
    reactionIds.add(m.id);
    const mine = (me !== "" && m.from_addr.toLowerCase().includes(me)) || hasLabel(m, "SENT");
    const list = reactions.get(target.id) ?? [];
    list.push({ emoji: m.reaction, who: mine ? "Tu" : displayName(m.from_addr), mine });
    reactions.set(target.id, list);
  }
  let visible = shown.filter((m) => !reactionIds.has(m.id));
  if (onlyMessage) visible = visible.filter((m) => m.id === onlyMessage);
  return {
    shown,
    visible,
    reactions,
    last: visible[visible.length - 1],
    starred: visible.some((m) => hasLabel(m, "STARRED")),
    inInbox: visible.some((m) => hasLabel(m, "INBOX")),
    allTrashed: visible.length > 0 && visible.every(isTrashed),
    drafts: messages.filter((m) => isDraft(m) && !isTrashed(m)),
  };
}

export const collapseThreshold = 5;

// Which visible messages show, and how many sit behind the divider.
export function collapsed<T>(visible: T[], allShown: boolean): { head: T[]; hidden: number; tail: T[] } {
  if (allShown || visible.length < collapseThreshold) return { head: visible, hidden: 0, tail: [] };
  return { head: visible.slice(0, 1), hidden: visible.length - 3, tail: visible.slice(-2) };
}

// Attachments a reader shows: not calendar files, not inline images the HTML body references.
export function visibleAttachments(m: Pick<MessageView, "attachments" | "body_html">): Attachment[] {
  return (m.attachments ?? []).filter((a) => {
    if (isCalendarFile(a)) return false;
    const cid = (a.content_id ?? "").replace(/^<|>$/g, "");
    return !(cid && m.body_html.includes(`cid:${cid}`));
  });
}

export function summaryAttachments(visible: MessageView[]): Attachment[] {
  const out: Attachment[] = [];
  const seen = new Set<string>();
  for (const m of [...visible].reverse()) {
    for (const a of visibleAttachments(m)) {
      const key = `${a.filename}\u0000${a.size}`;
      if (seen.has(key)) continue;
      seen.add(key);
      out.push(a);
      if (out.length === 6) return out;
    }
  }
  return out;
}

// The local label change of a thread action, applied to a copy of the messages.
export function applyAction(messages: MessageView[], action: string): MessageView[] {
  const edit = (m: MessageView, add: string[], remove: string[]): MessageView => {
    const set = labelsOf(m).filter((l) => !remove.includes(l));
    for (const l of add) if (!set.includes(l)) set.push(l);
    const labels = set.join(",");
    return { ...m, labels, is_unread: set.includes("UNREAD") };
  };
  const lastIndex = messages.length - 1;
  return messages.map((m, i) => {
    switch (action) {
      case "done":
        return edit(m, [], ["UNREAD", "STARRED"]);
      case "archive":
        return edit(m, [], ["INBOX"]);
      case "inbox":
        return edit(m, ["INBOX"], []);
      case "trash":
        return edit(m, ["TRASH"], ["INBOX"]);
      case "untrash":
        return edit(m, [], ["TRASH"]);
      case "read":
        return edit(m, [], ["UNREAD"]);
      case "unread":
        return i === lastIndex ? edit(m, ["UNREAD"], []) : m;
      case "star":
        return i === lastIndex ? edit(m, ["STARRED"], []) : m;
      case "unstar":
        return edit(m, [], ["STARRED"]);
      default:
        return m;
    }
  });
}

// Addresses that can hold a reaction: at most 20 recipients with "@".
export function reactionBlocked(m: Pick<MessageView, "to_addr" | "cc" | "message_id_header">): string | null {
  if (!m.message_id_header) return "Reaguoti galima, kai gavėjų ne daugiau nei 20";
  const count = [m.to_addr, m.cc].flatMap(splitAddresses).filter((a) => a.includes("@")).length;
  return count > 20 ? "Reaguoti galima, kai gavėjų ne daugiau nei 20" : null;
}
