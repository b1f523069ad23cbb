// Two steps to use the ChatGPT plan: install the tool, then sign in.
import { useCallback, useState } from "react";

import { api, type CliAuthStatus } from "../../api";
import { Button } from "../../core/components";
import { chatgptDataUrl } from "./aiConfig";
import { SetupStep } from "./SetupStep";
import { InstallStep, SetupFooter, useToolSetup } from "./toolSetup";

const cache: { status: CliAuthStatus | null } = { status: null };

export function CodexSetup() {
  const [status, setStatus] = useState(cache.status);
  const refresh = useCallback(() => {
    api.codexAuthStatus().then((s) => {
      cache.status = s;
      setStatus(s);
    }, () => undefined);
  }, []);
  const { installed, installing, error, login, install } = useToolSetup({
    installed: () => api.codexStatus(),
    install: () => api.installCodex(),
    login: () => api.codexLogin(),
    refresh,
  });

  const signedIn = status?.logged_in === true;
  return (
    <div className="space-y-2 px-4 py-3" data-codex-setup>
      <p className="text-sm">AI veikia per tavo ChatGPT planą – reikia dviejų žingsnių.</p>
      <InstallStep title="Įdiegti Codex" installed={installed} installing={installing} onInstall={() => void install()} />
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
      <SetupFooter
        error={error}
        url={chatgptDataUrl}
        note="Laiškų tekstas siunčiamas ChatGPT tik apdoroti – tavo ChatGPT pokalbiuose jis nesimato. Kad nebūtų naudojamas OpenAI modelių mokymui, ChatGPT nustatymuose (Data controls) išjunk „Improve the model for everyone“."
      />
    </div>
  );
}
