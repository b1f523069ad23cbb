import { api } from "../api";
import { hasBridge } from "../platform";

export const maxReportLength = 2000;

// A value with a message shows its message; anything else its text form.
export function failureText(value: unknown): string {
  if (value !== null && typeof value === "object" && "message" in value) return String((value as { message: unknown }).message);
  return String(value);
}

// Sends a page error to the core's log; outside the program's windows it does nothing.
export function reportClientError(level: string, message: unknown): void {
  if (!hasBridge()) return;
  const text = String(message).slice(0, maxReportLength);
  api.logClient(level, text).catch(() => undefined);
}

export function installErrorReporting(target: Window): void {
  target.addEventListener("error", (e: ErrorEvent) => {
    reportClientError("error", `${e.message} @ ${e.filename}:${e.lineno}`);
  });
  target.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    reportClientError("error", failureText(e.reason));
  });
}

// What an error toast logs before it shows.
export function toastReportText(title: unknown): string {
  return typeof title === "string" ? title : "(klaida)";
}
