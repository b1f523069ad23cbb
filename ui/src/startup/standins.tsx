// The start-up steps that live in the core modules, under the names the start-up script uses.
import { onErrorToast } from "../core/toast";
import { reportClientError, toastReportText } from "./reportClientError";

export { initTheme } from "../core/theme";
export { installLinkInterception } from "../core/linkguard";
export { announceUiLanguage, startInterfaceTranslation as startTranslation, translate } from "../core/i18n";
export { feedbackAvailable, openFeedbackDialog } from "../core/feedback";
export { PrefsProvider } from "../core/prefs";

export function wrapErrorToast(): void {
  onErrorToast((title) => reportClientError("toast", toastReportText(title)));
}
