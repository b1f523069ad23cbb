// The one toast object of a window. Start-up hangs a reporter on it so that every error toast reaches the log.
import { toast as sonner } from "sonner";

type ErrorReporter = (title: unknown) => void;
let reportError: ErrorReporter = () => undefined;

export function onErrorToast(reporter: ErrorReporter): void {
  reportError = reporter;
}

type Sonner = typeof sonner;

export const toast: Sonner = Object.assign(((...args: Parameters<Sonner>) => sonner(...args)) as Sonner, sonner, {
  error: ((message, options) => {
    reportError(message);
    return sonner.error(message, options);
  }) as Sonner["error"],
});
