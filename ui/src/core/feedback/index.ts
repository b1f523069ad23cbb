export { HelpMenu } from "./HelpMenu";
export { FeedbackDialog } from "./FeedbackDialog";
export { openFeedbackDialog } from "./openFeedbackDialog";
export * from "./feedbackMail";
