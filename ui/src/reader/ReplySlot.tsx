// The inline reply box's place until the composer lands; it shows what the reply would start from.
import { PendingSlot } from "../main/slots/PendingSlot";

export interface ReplySlotProps {
  threadId: string;
  to: string;
  cc: string;
  subject: string;
  replyAll: boolean;
  replyToMessageId?: string;
  quote: string;
  files: string[];
  onClose: () => void;
}

export function ReplySlot({ to, cc, subject, quote, files }: ReplySlotProps) {
  return (
    <PendingSlot name="reply" className="space-y-1 rounded-lg border p-3">
      <div data-raw data-reply-to>
        {to}
      </div>
      <div data-raw data-reply-cc>
        {cc}
      </div>
      <div data-raw data-reply-subject>
        {subject}
      </div>
      <textarea id="reply-box" data-raw defaultValue={quote ? `> ${quote.split("\n").join("\n> ")}\n` : ""} className="w-full rounded border p-2 text-sm" />
      <ul data-reply-files>
        {files.map((f) => (
          <li key={f} data-raw>
            {f}
          </li>
        ))}
      </ul>
    </PendingSlot>
  );
}
