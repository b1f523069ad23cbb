// Two steps to use the ChatGPT plan: install the tool, then sign in.
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";

import { api, type CliAuthStatus } from "../../api";
import { Button } from "../../core/components";
import { errorText } from "../../core/format";
import { onWindowFocus } from "../../platform";
import { chatgptDataUrl } from "./aiConfig";
import { SetupStep } from "./SetupStep";

const cache: { status: CliAuthStatus | null } = { status: null };

export function CodexSetup() {
  const [installed, setInstalled] = useState<boolean | null>(null);
  const [status, setStatus] = useState(cache.status);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const refresh = useCallback(() => {
    api.codexAuthStatus().then((s) => {
      cache.status = s;
      setStatus(s);
    }, () => undefined);
  }, []);
  useEffect(() => {
    api.codexStatus().then(
      (on) => setInstalled(Boolean(on)),
      () => setInstalled(false),
    );
  }, []);
  useEffect(() => {
    if (!installed) return;
    refresh();
    const off = onWindowFocus(refresh);
    return () => void off.then((f) => f());
  }, [installed, refresh]);

  const login = async () => {
    setError("");
    try {
      await api.codexLogin();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const install = async () => {
    setBusy(true);
    setError("");
    try {
      await api.installCodex();
      setInstalled(true);
      await login();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const signedIn = status?.logged_in === true;
  return (
    <div className="space-y-2 px-4 py-3" data-codex-setup>
      <p className="text-sm">AI veikia per tavo ChatGPT planą – reikia dviejų žingsnių.</p>
      <SetupStep n={1} title="Įdiegti Codex" tone={installed ? "done" : null} status={installed ? "Įdiegta" : undefined}>
        {installed === false && (
          <div className="flex items-center gap-2">
            <Button size="sm" disabled={busy} onClick={() => void install()}>
              {busy && <Loader2 className="animate-spin" />}
              {busy ? "Diegiama…" : "Įdiegti Codex"}
            </Button>
            <span className="text-xs text-muted-foreground">Užtrunka apie minutę</span>
          </div>
        )}
      </SetupStep>
      <SetupStep
        n={2}
        title="Prisijungti prie ChatGPT"
        disabled={!installed}
        tone={signedIn ? "done" : status ? "bad" : null}
        status={status ? (signedIn ? (status.method === "api_key" ? "Prisijungta su API raktu" : "Prisijungta su ChatGPT paskyra") : "Neprisijungta") : undefined}
        action={
          signedIn ? (
            <button type="button" className="text-xs text-primary underline" onClick={() => void login()}>
              Prisijungti iš naujo
            </button>
          ) : undefined
        }
      >
        {installed && status && !signedIn && (
          <Button size="sm" onClick={() => void login()}>
            {" Prisijungti prie ChatGPT"}
          </Button>
        )}
      </SetupStep>
      {error && <p className="text-xs text-red-600">{error}</p>}
      <p className="text-xs text-muted-foreground">
        Laiškų tekstas siunčiamas ChatGPT tik apdoroti – tavo ChatGPT pokalbiuose jis nesimato. Kad nebūtų naudojamas OpenAI modelių mokymui, ChatGPT nustatymuose (Data controls) išjunk „Improve the model for everyone“.{" "}
        <button type="button" className="text-primary underline" onClick={() => void api.openLink(chatgptDataUrl).catch(() => undefined)}>
          Atidaryti
        </button>
      </p>
    </div>
  );
}
