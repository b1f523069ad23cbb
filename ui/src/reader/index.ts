export { ThreadReader, type ThreadReaderProps } from "./ThreadReader";
export { MessageCard } from "./MessageCard";
export { InviteCard } from "./InviteCard";
export { LabelPicker } from "./LabelPicker";
export { replyTarget, replySubject, type ReplyTarget } from "./replyTarget";
export { forwardInit, authorInit, authorTarget, forwardSubject, type ForwardInit } from "./forwardInit";
export { ReplySlot } from "./ReplySlot";
export { EventEditorSlot } from "./EventEditorSlot";
