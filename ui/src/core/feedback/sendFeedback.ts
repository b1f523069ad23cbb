import { api } from "../../api";
import { appVersion } from "../../platform";
import { errorText } from "../format";
import { uiLang } from "../i18n";
import { toast } from "../toast";
import { feedbackMail, userAgentPlatform, type FeedbackKind } from "./feedbackMail";
import { clearFeedback, feedbackState, updateFeedback } from "./feedbackState";

// A build setting, empty unless the build names the maker's address; without one there is
// nobody to mail a report to, so the feedback actions are hidden and a send is refused.
export const supportAddress: string = import.meta.env.VITE_SUPPORT_ADDRESS ?? "";
export const feedbackAvailable = supportAddress !== "";

async function systemDescription(): Promise<string> {
  try {
    return await api.systemInfo();
  } catch {
    return userAgentPlatform(navigator.userAgent, navigator.platform);
  }
}

// Resolves true when the mail went out. A second send while one runs returns at once.
export async function sendFeedback(kind: FeedbackKind): Promise<boolean> {
  const { text, sending, withLog, paths } = feedbackState();
  if (!feedbackAvailable || sending || text.trim() === "") return false;
  updateFeedback({ sending: true });
  try {
    const version = await appVersion().catch(() => "?");
    const os = await systemDescription();
    const attachments = [...paths];
    if (kind === "bug" && withLog) {
      const log = await api.logExport().catch(() => null);
      if (log) attachments.push(log);
    }
    await api.sendEmail(feedbackMail(kind, text, { version, os, lang: uiLang }, attachments, supportAddress));
    toast.success("Ačiū! Gavome – atsakysime el. paštu.");
    clearFeedback();
    return true;
  } catch (failure) {
    toast.error(errorText(failure));
    return false;
  } finally {
    updateFeedback({ sending: false });
  }
}
