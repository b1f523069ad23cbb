// The inline reply box of a thread: the composer's reply surface on the reader's state.
export { noOverrides, ReplyBox as ReplySlot, type ReplyBoxProps as ReplySlotProps, type ReplyFields } from "../compose/ReplyBox";
