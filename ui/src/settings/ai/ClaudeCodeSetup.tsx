// Two steps to use the Claude plan: install the tool, then sign in (optionally with a long-lived token).
import { Loader2 } from "lucide-react";
import { useCallback, useRef, useState } from "react";

import { api, type CliAuthStatus } from "../../api";
import { Button, PasswordInput } from "../../core/components";
import { errorText, formatDate } from "../../core/format";
import { claudePrivacyNote, setupTokenSteps, translate } from "../../core/i18n";
import { toast } from "../../core/toast";
import { claudePrivacyUrl, claudeTokenPrefix } from "./aiConfig";
import { cleanToken, signInState } from "./expiry";
import { SetupStep } from "./SetupStep";
import { InstallStep, SetupFooter, useToolSetup } from "./toolSetup";

// Outlives the component, so a later showing starts from the last answer.
const cache: { status: CliAuthStatus | null; tokenAt: number | null; loaded: boolean } = { status: null, tokenAt: null, loaded: false };

const sameStatus = (a: CliAuthStatus | null, b: CliAuthStatus | null) => JSON.stringify(a) === JSON.stringify(b);

export function ClaudeCodeSetup({ now = () => Date.now() }: { now?: () => number }) {
  const [status, setStatus] = useState(cache.status);
  const [tokenAt, setTokenAt] = useState(cache.tokenAt);
  const [loaded, setLoaded] = useState(cache.loaded);
  const [entry, setEntry] = useState(false);
  const [token, setToken] = useState("");
  const [savingToken, setSavingToken] = useState(false);
  const [changing, setChanging] = useState(false);
  const startedWith = useRef<CliAuthStatus | null | undefined>(undefined);

  const refresh = useCallback(async () => {
    const [s, t] = await Promise.all([api.claudeAuthStatus().catch(() => null), api.claudeTokenStatus().catch(() => null)]);
    Object.assign(cache, { status: s, tokenAt: t, loaded: true });
    setStatus(s);
    setTokenAt(t);
    setLoaded(true);
    if (startedWith.current !== undefined && s?.logged_in && !sameStatus(s, startedWith.current)) {
      startedWith.current = undefined;
      setChanging(false);
    }
  }, []);

  const { installed, installing, error, setError, login, install } = useToolSetup({
    installed: () => api.claudeCodeStatus(),
    install: () => api.installClaudeCode(),
    login: async () => {
      await api.claudeLogin();
      startedWith.current = cache.status;
    },
    refresh,
  });

  const createToken = async () => {
    setError("");
    try {
      await api.claudeSetupToken();
      setEntry(true);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const saveToken = async () => {
    setSavingToken(true);
    setError("");
    try {
      await api.claudeTokenSet(token);
      setToken("");
      setEntry(false);
      setChanging(false);
      await refresh();
      toast.success("Žetonas išsaugotas – prisijungimas galios metus");
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSavingToken(false);
    }
  };

  const st = signInState(status, tokenAt, now());
  const webMethod = status?.method === "claude.ai";
  const stepStatus = !installed || !loaded
    ? undefined
    : st.expired
      ? status?.logged_in || webMethod
        ? "Prisijungimas pasibaigė"
        : "Neprisijungta"
      : st.signedIn && st.daysLeft !== null && st.daysLeft < 7
        ? translate("Prisijungimas baigiasi už {0} d.").replace("{0}", String(st.daysLeft))
        : st.longLived
          ? st.expiry !== null
            ? translate("Ilgalaikis žetonas – galioja iki {0}").replace("{0}", formatDate(st.expiry))
            : "Naudojamas ilgalaikis žetonas"
          : st.signedIn
            ? st.expiry !== null
              ? translate("Prisijungta – galioja iki {0}").replace("{0}", formatDate(st.expiry))
              : "Prisijungta"
            : "Neprisijungta";

  return (
    <div className="space-y-2 px-4 py-3" data-claude-setup>
      <p className="text-sm">AI veikia per tavo Claude planą – reikia dviejų žingsnių.</p>
      <InstallStep title="Įdiegti Claude Code" installed={installed} installing={installing} onInstall={() => void install()} />
      <SetupStep
        n={2}
        title="Prisijungti prie Claude"
        disabled={!installed}
        tone={installed && loaded ? st.tone : null}
        status={stepStatus}
        action={
          st.signedIn && !changing ? (
            <button type="button" className="text-xs text-primary underline" onClick={() => setChanging(true)}>
              Keisti prisijungimą
            </button>
          ) : undefined
        }
      >
        {installed && loaded && (!st.signedIn || changing) && (
          <div className="space-y-2">
            <div className="space-y-2 rounded-md border border-border p-3">
              <div className="text-sm font-medium">Ilgalaikis žetonas</div>
              <p className="text-xs text-muted-foreground">Galioja metus – nereikia vis prisijungti iš naujo.</p>
              <div className="flex gap-2">
                {st.longLived && (
                  <Button size="sm" variant="ghost" onClick={() => void api.claudeTokenClear().catch(() => undefined).then(refresh)}>
                    Pašalinti
                  </Button>
                )}
                <Button size="sm" variant={st.signedIn ? "outline" : "default"} onClick={() => void createToken()}>
                  {st.longLived ? "Sukurti naują" : "Sukurti žetoną"}
                </Button>
              </div>
              {entry && (
                <div className="space-y-2">
                  <p className="text-xs">{setupTokenSteps}</p>
                  <PasswordInput data-claude-token value={token} placeholder={`${claudeTokenPrefix}…`} onChange={(v) => setToken(cleanToken(v))} />
                  <Button size="sm" disabled={savingToken || token.trim() === ""} onClick={() => void saveToken()}>
                    {savingToken && <Loader2 className="animate-spin" />}
                    {savingToken ? "Tikrinama…" : "Išsaugoti"}
                  </Button>
                </div>
              )}
            </div>
            <div className="flex gap-3 text-xs">
              <button type="button" className="text-primary underline" onClick={() => void login()}>
                Prisijungti be žetono
              </button>
              {st.signedIn && (
                <button type="button" className="text-primary underline" onClick={() => setChanging(false)}>
                  Atšaukti
                </button>
              )}
            </div>
          </div>
        )}
      </SetupStep>
      <SetupFooter error={error} note={claudePrivacyNote} url={claudePrivacyUrl} />
    </div>
  );
}
