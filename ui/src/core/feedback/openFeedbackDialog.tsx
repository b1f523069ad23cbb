// Opens the dialog in a root of its own, for the error screen, which has replaced the view and its providers.
import { createRoot } from "react-dom/client";

import { TooltipProvider } from "../components";
import { ToastContainer } from "../WindowProviders";
import type { FeedbackKind } from "./feedbackMail";
import { FeedbackDialog } from "./FeedbackDialog";

export function openFeedbackDialog(kind: FeedbackKind, initialText: string, onClose: () => void): void {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const close = () => {
    root.unmount();
    host.remove();
    onClose();
  };
  root.render(
    <TooltipProvider delayDuration={400}>
      <ToastContainer />
      <FeedbackDialog kind={kind} initialText={initialText} onClose={close} />
    </TooltipProvider>,
  );
}
