export { HelpMenu } from "./HelpMenu";
export { FeedbackDialog } from "./FeedbackDialog";
export { openFeedbackDialog } from "./openFeedbackDialog";
export {
  baseName,
  extensionOf,
  feedbackBody,
  feedbackMail,
  feedbackSubject,
  pastedFileName,
  screenshotExtensions,
  screenshotMime,
  userAgentPlatform,
  type FeedbackKind,
  type FeedbackMail,
  type Footer,
} from "./feedbackMail";
export { feedbackAvailable } from "./sendFeedback";
