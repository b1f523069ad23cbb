// Who a reply goes to, with what Cc and subject; the composer starts from this.
import type { MessageView } from "../api";
import { emailAddress } from "../core/format";
import { splitAddresses } from "../recipients/addressList";
import { isMine } from "./derive";

export interface ReplyTarget {
  message: MessageView | undefined;
  to: string;
  cc: string;
  subject: string;
  others: boolean;
}

export const replySubject = (subject: string) => (/^re:/i.test(subject.trim()) ? subject : `Re: ${subject}`);

export function replyTarget(visible: MessageView[], own: Set<string>, replyAll: boolean, chosen?: string | null): ReplyTarget {
  const last = visible[visible.length - 1];
  const message =
    visible.find((m) => m.id === chosen) ?? [...visible].reverse().find((m) => !isMine(m, own)) ?? last;
  if (!message) return { message, to: "", cc: "", subject: "", others: false };
  const to = isMine(message, own) ? message.to_addr : message.reply_to || message.from_addr;
  const taken = new Set([...splitAddresses(to).map(emailAddress), ...own]);
  const rest = [...splitAddresses(message.to_addr), ...splitAddresses(message.cc)];
  const cc: string[] = [];
  for (const addr of rest) {
    const bare = emailAddress(addr);
    if (bare === "" || taken.has(bare)) continue;
    taken.add(bare);
    cc.push(addr);
  }
  return { message, to, cc: replyAll ? cc.join(", ") : "", subject: replySubject(last?.subject ?? ""), others: cc.length > 0 };
}
