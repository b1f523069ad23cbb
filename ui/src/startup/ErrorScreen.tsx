import { Bug, RotateCw, TriangleAlert } from "lucide-react";
import { Component, type ErrorInfo, type ReactNode } from "react";

import { api } from "../api";
import { failureText } from "./reportClientError";
import { feedbackAvailable, openFeedbackDialog, translate } from "./standins";

interface State {
  failure: unknown;
  failed: boolean;
  reportOpen: boolean;
}

export function crashText(failure: unknown, componentStack: string | null | undefined): string {
  const path = (componentStack ?? "")
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .slice(0, 6)
    .join(" ");
  return `${failureText(failure)} ${path}`;
}

export class ErrorScreen extends Component<{ children: ReactNode }, State> {
  state: State = { failure: null, failed: false, reportOpen: false };

  static getDerivedStateFromError(failure: unknown): Partial<State> {
    return { failure, failed: true };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo): void {
    api.logClient("crash", crashText(failure, info.componentStack)).catch(() => undefined);
  }

  private report = () => {
    const message = failureText(this.state.failure);
    const text = `${translate("Programa parodė klaidos ekraną.")}\n${translate("Ką tuo metu darei:")} \n\n(${message})`;
    this.setState({ reportOpen: true });
    openFeedbackDialog("bug", text, () => this.setState({ reportOpen: false }));
  };

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-screen flex-col items-center justify-center gap-4 p-8 text-center">
        <div className="flex h-14 w-14 items-center justify-center rounded-full bg-red-500/15 text-red-600">
          <TriangleAlert size={28} />
        </div>
        <h1 className="text-xl font-semibold">{translate("Kažkas nutiko ne taip")}</h1>
        <p className="max-w-md text-sm opacity-80">
          {translate("Programa susidūrė su netikėta klaida. Tavo laiškai ir juodraščiai saugūs – perkrauk langą.")}
        </p>
        <code className="max-w-lg truncate font-mono text-xs opacity-70" data-raw="">
          {failureText(this.state.failure)}
        </code>
        <div className="flex gap-3">
          <button
            className="flex items-center gap-2 rounded-md bg-violet-600 px-4 py-2 text-white shadow"
            onClick={() => location.reload()}
          >
            <RotateCw size={16} />
            {translate("Perkrauti")}
          </button>
          {feedbackAvailable && (
            <button className="flex items-center gap-2 rounded-md border px-4 py-2 shadow-sm" onClick={this.report}>
              <Bug size={16} />
              {translate("Pranešti apie klaidą")}
            </button>
          )}
        </div>
      </div>
    );
  }
}
