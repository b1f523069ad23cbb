// What the two AI tool set-ups share: the install check and step, sign-in errors, refreshing on focus, the data note.
import { Loader2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { api } from "../../api";
import { Button } from "../../core/components";
import { errorText } from "../../core/format";
import { onWindowFocus } from "../../platform";
import { SetupStep } from "./SetupStep";

interface ToolCalls {
  installed: () => Promise<unknown>;
  install: () => Promise<unknown>;
  login: () => Promise<unknown>;
  // Reads the sign-in state again: once installed, and whenever the window regains focus.
  refresh: () => unknown;
}

export function useToolSetup(calls: ToolCalls) {
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState("");
  const { refresh } = calls;

  useEffect(() => {
    calls.installed().then(
      (on) => setInstalled(Boolean(on)),
      () => setInstalled(false),
    );
  }, []); // once per showing

  useEffect(() => {
    if (!installed) return;
    void refresh();
    const off = onWindowFocus(() => void refresh());
    return () => void off.then((f) => f());
  }, [installed, refresh]);

  const login = async () => {
    setError("");
    try {
      await calls.login();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const install = async () => {
    setInstalling(true);
    setError("");
    try {
      await calls.install();
      setInstalled(true);
      await login();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setInstalling(false);
    }
  };
  return { installed, installing, error, setError, login, install };
}

// `title` is the step's title and its button's text.
export function InstallStep({ title, installed, installing, onInstall }: { title: string; installed: boolean | null; installing: boolean; onInstall: () => void }) {
  return (
    <SetupStep n={1} title={title} tone={installed ? "done" : null} status={installed ? "Įdiegta" : undefined}>
      {installed === false && (
        <div className="flex items-center gap-2">
          <Button size="sm" disabled={installing} onClick={onInstall}>
            {installing && <Loader2 className="animate-spin" />}
            {installing ? "Diegiama…" : title}
          </Button>
          <span className="text-xs text-muted-foreground">Užtrunka apie minutę</span>
        </div>
      )}
    </SetupStep>
  );
}

// The last error, then what happens to the mail's text, with a link to the plan's data settings.
export function SetupFooter({ error, note, url }: { error: string; note: ReactNode; url: string }) {
  return (
    <>
      {error && (
        <p className="text-xs text-red-600" data-setup-error>
          {error}
        </p>
      )}
      <p className="text-xs text-muted-foreground">
        {note}{" "}
        <button type="button" className="text-primary underline" onClick={() => void api.openLink(url).catch(() => undefined)}>
          Atidaryti
        </button>
      </p>
    </>
  );
}
