export { SenderActionDialog, BlockedSendersList } from "./SenderActionDialog";
export {
  openUnsubscribeDialog,
  openBlockDialog,
  isUnsubscribed,
  useUnsubscribed,
  addUnsubscribed,
  unsubscribeInfo,
  type SenderRequest,
} from "./state";
export { SenderDialogHost, sameSender } from "./SenderDialogHost";
