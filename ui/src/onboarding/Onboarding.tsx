// The first-run guide: ten steps, resumed from local storage after a reload or a language change.
import { ArrowLeft, ArrowRight, Bell, Bot, Check, Globe, KeyRound, Laptop, Link2, Loader2, Mail, Monitor, Moon, PenLine, Sparkles, Sun } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";

import { api, type SettingsView } from "../api";
import { Button, cn, PasswordInput, Switch } from "../core/components";
import { errorText } from "../core/format";
import { languageNames, uiLang, uiLanguages, type UiLang } from "../core/i18n";
import { readStorage, removeStorage, usePrefs, writeStorage } from "../core/prefs";
import { baseUrlPresets } from "../settings/ai/aiConfig";
import { ClaudeCodeSetup } from "../settings/ai/ClaudeCodeSetup";
import { chooseUiLanguage, DateFormatPicker, MyLanguagesPicker, TimeFormatPicker, UiLanguagePicker } from "../settings/pickers";
import { asStep, baseSettingsInput, dotEnabled, hasGoogleClient, initialCard, keyCardExtra, moveStep, onboardingSteps, providerInput, stepKey, type AiCard, type KeyVendor, type OnboardingStep } from "./steps";

export interface OnboardingProps {
  settings: SettingsView;
  aiReady: boolean;
  onGmail: (calendar: boolean) => Promise<void>;
  onImap: () => void;
  // Opens the settings at the Google client field; the guide comes back when they close.
  onGoogleClient: () => void;
  onSettingsChanged: () => Promise<void>;
  onDone: () => void;
}

export default function Onboarding(props: OnboardingProps) {
  const [step, setStepState] = useState<OnboardingStep>(() => asStep(readStorage(stepKey)));
  const connected = props.settings.account_email !== "";
  const go = (next: OnboardingStep) => {
    writeStorage(stepKey, next);
    setStepState(next);
  };
  const finish = () => {
    removeStorage(stepKey);
    props.onDone();
  };
  const next = () => go(moveStep(step, 1));
  const back = () => go(moveStep(step, -1));
  const body: Record<OnboardingStep, ReactNode> = {
    welcome: <Welcome next={next} />,
    region: <Region next={next} />,
    account: <Account {...props} connected={connected} next={next} />,
    read: <Read next={next} />,
    look: <Look next={next} />,
    notify: <Notify next={next} />,
    links: <Links next={next} />,
    ai: <AiStep {...props} next={next} />,
    style: <StyleStep {...props} connected={connected} next={next} />,
    done: <Done finish={finish} />,
  };
  return (
    <div className="relative flex h-screen flex-col overflow-hidden bg-background text-foreground" data-view="onboarding" data-step={step}>
      <div className="pointer-events-none absolute inset-x-0 top-0 h-64 bg-gradient-to-b from-violet-500/15 to-transparent" />
      <header className="relative flex h-12 items-center justify-end px-4" data-drag-region>
        <Globe className="mr-2 size-4 text-muted-foreground" />
        <select data-raw data-guide-language value={uiLang} onChange={(e) => void chooseUiLanguage(e.currentTarget.value as UiLang)} className="rounded-md border border-input bg-background px-2 py-1 text-xs">
          {uiLanguages.map((code) => (
            <option key={code} value={code}>
              {languageNames[code]}
            </option>
          ))}
        </select>
      </header>
      <main className="relative flex flex-1 justify-center overflow-y-auto px-4">
        <div key={step} className="w-full max-w-[36rem] animate-in fade-in slide-in-from-bottom-2 space-y-5 py-6">
          {body[step]}
          {step !== "welcome" && step !== "done" && (
            <button type="button" className="flex items-center gap-1 text-sm text-muted-foreground hover:underline" onClick={back}>
              <ArrowLeft className="size-4" />
              Atgal
            </button>
          )}
        </div>
      </main>
      <footer className="relative flex h-14 items-center justify-center gap-1.5 px-4">
        {onboardingSteps.map((s, i) => {
          const at = onboardingSteps.indexOf(step);
          return (
            <button
              key={s}
              type="button"
              aria-label={String(i + 1)}
              data-dot={s}
              disabled={!dotEnabled(s, step, connected)}
              onClick={() => go(s)}
              className={cn("h-1.5 rounded-full transition-all disabled:cursor-not-allowed", s === step ? "w-6 bg-violet-600" : i < at ? "w-1.5 bg-violet-300" : "w-1.5 bg-slate-300")}
            />
          );
        })}
        {connected && step !== "done" && (
          <button type="button" className="absolute right-4 text-xs text-muted-foreground hover:underline" onClick={finish}>
            Praleisti vedlį
          </button>
        )}
      </footer>
    </div>
  );
}

function StepFrame({ icon, title, sub, children, button }: { icon: ReactNode; title: ReactNode; sub: string; children?: ReactNode; button?: ReactNode }) {
  return (
    <div className="space-y-5">
      <div className="flex size-12 items-center justify-center rounded-xl bg-violet-100 text-violet-700 dark:bg-violet-950">{icon}</div>
      <h1 className="text-2xl font-semibold">{title}</h1>
      <p className="text-sm text-muted-foreground">{sub}</p>
      {children}
      {button}
    </div>
  );
}

function Primary({ onClick, disabled, children }: { onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <Button size="lg" className="w-full" data-primary disabled={disabled} onClick={onClick}>
      {children}
      <ArrowRight />
    </Button>
  );
}

const ErrorLine = ({ text }: { text: string }) => (text ? <p className="text-sm text-red-600" data-step-error>{text}</p> : null);

function Welcome({ next }: { next: () => void }) {
  const lines = [
    ["Svarbu – viršuje", "Žmonių laiškai atskirti nuo pranešimų ir naujienlaiškių"],
    ["AI, kurį pasirenki pats", "Santraukos, atsakymai tavo stiliumi ir klausimai apie visą paštą – Claude, ChatGPT, Gemini ar vietinis"],
    ["Laiškai lieka pas tave", "Jokio tarpinio serverio – viskas šiame kompiuteryje"],
  ];
  return (
    <div className="space-y-5 text-center">
      <img src="/icon.png" alt="" className="mx-auto size-20" onError={(e) => (e.currentTarget.style.display = "none")} />
      <h1 className="text-3xl font-semibold">
        {"Sveiki atvykę į"} <span data-raw>Brindlet</span>
      </h1>
      <p className="text-sm text-muted-foreground">Pašto programa Gmail ir IMAP dėžutėms, kuri surūšiuoja laiškus ir padeda į juos atsakyti.</p>
      <div className="space-y-3 text-left">
        {lines.map(([t, d]) => (
          <div key={t} className="rounded-lg border border-border p-3">
            <div className="text-sm font-medium">{t}</div>
            <div className="text-xs text-muted-foreground">{d}</div>
          </div>
        ))}
      </div>
      <Primary onClick={next}>Pradėti</Primary>
      <p className="text-xs text-muted-foreground">Užtruks apie minutę. Viską galėsi pakeisti nustatymuose.</p>
    </div>
  );
}

function Region({ next }: { next: () => void }) {
  const rows: [string, string, ReactNode][] = [
    ["Programos kalba", "Meniu, mygtukai ir pranešimai", <UiLanguagePicker key="ui" width="w-[13rem]" />],
    ["Kalbos, kuriomis bendrauji", "Šių kalbų laiškų versti nesiūlysime", <MyLanguagesPicker key="my" width="w-[13rem]" />],
    ["Laiko formatas", "Laiškų sąraše ir kalendoriuje", <TimeFormatPicker key="t" width="w-[13rem]" />],
    ["Datos formatas", "", <DateFormatPicker key="d" width="w-[13rem]" />],
  ];
  return (
    <StepFrame icon={<Globe />} title="Kalba ir formatai" sub="Programa gali būti viena kalba, o laiškus rašyti kitomis – pasirink, kas patogu." button={<Primary onClick={next}>Toliau</Primary>}>
      <div className="divide-y divide-border rounded-lg border border-border">
        {rows.map(([t, d, c]) => (
          <div key={t} className="flex items-center justify-between gap-3 p-3">
            <div>
              <div className="text-sm font-medium">{t}</div>
              {d && <div className="text-xs text-muted-foreground">{d}</div>}
            </div>
            {c}
          </div>
        ))}
      </div>
    </StepFrame>
  );
}

function Account({ settings, onGmail, onImap, onGoogleClient, connected, next }: OnboardingProps & { connected: boolean; next: () => void }) {
  const [calendar, setCalendar] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const google = async () => {
    if (!hasGoogleClient(settings)) return onGoogleClient();
    setBusy(true);
    setError("");
    try {
      await onGmail(calendar);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <StepFrame icon={<Mail />} title="Prijunk savo paštą" sub="Brindlet jungiasi tiesiai prie tavo pašto dėžutės – laiškai nesiunčiami jokiam kitam serveriui." button={<Primary disabled={!connected} onClick={next}>Toliau</Primary>}>
      {connected ? (
        <div className="rounded-lg border border-emerald-200 bg-emerald-50 p-3 text-sm text-emerald-800" data-connected>
          <Check className="mr-1 inline size-4" />
          {"Prisijungta"} <span data-raw>{settings.account_email}</span>
        </div>
      ) : (
        <div className="space-y-3">
          <div className="divide-y divide-border rounded-lg border border-border">
            <div className="flex items-center justify-between p-3">
              <div>
                <div className="text-sm font-medium">
                  Gmail <span className="ml-1 rounded bg-muted px-1.5 text-[10px]">Būtina</span>
                </div>
                <div className="text-xs text-muted-foreground">Gauti, siųsti ir tvarkyti laiškus</div>
              </div>
              <Switch checked disabled />
            </div>
            <div className="flex items-center justify-between p-3">
              <div>
                <div className="text-sm font-medium">
                  Google Calendar <span className="ml-1 rounded bg-muted px-1.5 text-[10px]">Nebūtina</span>
                </div>
                <div className="text-xs text-muted-foreground">Kvietimai į susitikimus – iškart į kalendorių, atsakymas vienu paspaudimu</div>
              </div>
              <Switch data-guide-calendar checked={calendar} onCheckedChange={setCalendar} />
            </div>
          </div>
          <Button size="lg" className="w-full" data-google-sign-in disabled={busy} onClick={() => void google()}>
            {busy ? <Loader2 className="animate-spin" /> : <Mail />}
            {busy ? "Atidaryta naršyklė – prisijunk prie Google…" : "Prisijungti su Google"}
          </Button>
          <Button
            size="lg"
            variant="outline"
            className="w-full"
            data-guide-imap
            disabled={busy}
            onClick={() => {
              setError("");
              onImap();
            }}
          >
            Outlook, Microsoft 365 ar kitas paštas
          </Button>
          <ErrorLine text={error} />
        </div>
      )}
      <ul className="space-y-1 text-xs text-muted-foreground">
        <li>Prisijungimas saugomas užšifruotas šiame kompiuteryje</li>
        <li>Laiškų kopija laikoma tik šiame kompiuteryje</li>
        <li>AI gauna tik tai, ką pats paprašai apdoroti</li>
      </ul>
    </StepFrame>
  );
}

function PickCard({ marked, onClick, title, text, children, ...rest }: { marked: boolean; onClick: () => void; title: string; text: string; children?: ReactNode } & Record<`data-${string}`, string>) {
  return (
    <button type="button" onClick={onClick} className={cn("flex-1 space-y-2 rounded-lg border-2 p-3 text-left", marked ? "border-violet-600" : "border-border")} aria-pressed={marked} {...rest}>
      {children}
      <div className="text-sm font-medium">{title}</div>
      <div className="text-xs text-muted-foreground">{text}</div>
    </button>
  );
}

function Read({ next }: { next: () => void }) {
  const { prefs, setPref } = usePrefs();
  const full = prefs.readingPane === "full";
  return (
    <StepFrame icon={<Laptop />} title="Kaip skaitai paštą?" sub="Du būdai skaityti paštą. Pasirink patogesnį – pakeisti galėsi bet kada nustatymuose." button={<Primary onClick={next}>Toliau</Primary>}>
      <div className="flex gap-3">
        <PickCard data-reading="right" marked={!full} onClick={() => setPref("readingPane", "right")} title="Laiškas šalia sąrašo" text="Atidarytas laiškas visada matomas šalia laiškų sąrašo – kaip Outlook.">
          <div className="flex h-14 gap-1 rounded bg-muted p-1">
            <div className="w-1/3 rounded bg-background" />
            <div className="flex-1 rounded bg-background" />
          </div>
        </PickCard>
        <PickCard data-reading="full" marked={full} onClick={() => setPref("readingPane", "full")} title="Sąrašas per visą langą" text="Sąrašas užima visą langą, o laiškas atsidaro jį paspaudus – kaip Gmail.">
          <div className="h-14 rounded bg-muted p-1">
            <div className="h-full rounded bg-background" />
          </div>
        </PickCard>
      </div>
    </StepFrame>
  );
}

function Look({ next }: { next: () => void }) {
  const { prefs, setPref } = usePrefs();
  const cards = [
    { value: "light", label: "Šviesi", icon: Sun, bg: "#fff" },
    { value: "dark", label: "Tamsi", icon: Moon, bg: "#111" },
    { value: "system", label: "Kaip sistemoje", icon: Monitor, bg: "linear-gradient(90deg,#fff 50%,#111 50%)" },
  ] as const;
  return (
    <StepFrame icon={<Sparkles />} title="Padaryk savo" sub="Pasirink, kaip Brindlet turėtų atrodyti." button={<Primary onClick={next}>Toliau</Primary>}>
      <h2 className="text-xs font-semibold uppercase text-muted-foreground">Išvaizda</h2>
      <div className="flex gap-3">
        {cards.map((c) => (
          <PickCard key={c.value} data-theme={c.value} marked={prefs.theme === c.value} onClick={() => setPref("theme", c.value)} title={c.label} text="">
            <div className="h-12 rounded border border-border" style={{ background: c.bg }} />
          </PickCard>
        ))}
      </div>
    </StepFrame>
  );
}

function Notify({ next }: { next: () => void }) {
  const { prefs, setPref } = usePrefs();
  const [sent, setSent] = useState(false);
  const [error, setError] = useState("");
  const enable = async () => {
    setPref("notifications", true);
    setError("");
    try {
      await api.testNotification();
      setSent(true);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <StepFrame
      icon={<Bell />}
      title="Sužinok apie naujus laiškus"
      sub="Vienas trumpas pranešimas, kai ateina naujas laiškas – su mygtukais „Atidaryti“ ir „Atsakyti“. Įjungus iškart atsiųsime bandomąjį, kad matytum, jog veikia."
      button={<Primary onClick={next}>Toliau</Primary>}
    >
      <Button variant="outline" data-enable-notifications onClick={() => void enable()}>
        {sent ? "Siųsti dar kartą" : "Įjungti pranešimus"}
      </Button>
      <ErrorLine text={error} />
      {sent ? (
        <p className="text-xs text-muted-foreground">
          {"Bandomasis pranešimas išsiųstas – jei jo nematai, leisk Brindlet pranešimus sistemos nustatymuose."}{" "}
          <button type="button" className="text-violet-700 underline" onClick={() => void api.openNotificationSettings().catch(() => undefined)}>
            Atidaryti sistemos nustatymus
          </button>
        </p>
      ) : (
        <p className="text-xs text-muted-foreground">Sistema gali paklausti leidimo – spausk „Leisti“.</p>
      )}
      {prefs.notifications && !sent && (
        <button type="button" className="text-xs text-muted-foreground underline" onClick={() => setPref("notifications", false)}>
          Išjungti pranešimus
        </button>
      )}
    </StepFrame>
  );
}

function Links({ next }: { next: () => void }) {
  const [done, setDone] = useState(false);
  const [asked, setAsked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    api.mailtoDefault().then((yes) => yes === true && setDone(true), () => undefined);
  }, []);
  const make = async () => {
    setBusy(true);
    setError("");
    try {
      await api.setMailtoDefault();
      // The desktop's default is set at once; there is no system page to finish it in.
      setDone(true);
    } catch (e) {
      setError(errorText(e));
      setAsked(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <StepFrame
      icon={<Link2 />}
      title="Atidaryk el. pašto nuorodas čia"
      sub="Paspaudus el. pašto adresą svetainėje ar kitoje programoje, atsidarys naujas Brindlet laiškas. Pačių laiškų tai nekeičia – tik tai, kuri programa atsidaro. Atkeisti galėsi bet kada."
      button={<Primary onClick={next}>Toliau</Primary>}
    >
      {done ? (
        <div className="rounded-lg border border-emerald-200 bg-emerald-50 p-3 text-sm text-emerald-800" data-mailto-done>
          <Check className="mr-1 inline size-4" />
          Brindlet – numatytoji pašto programa
        </div>
      ) : (
        <>
          <Button variant="outline" disabled={busy} onClick={() => void make()}>
            {busy && <Loader2 className="animate-spin" />}
            Padaryti Brindlet numatytąja
          </Button>
          <ErrorLine text={error} />
          {asked && <p className="text-xs text-muted-foreground">Atsidariusiame lange prie „Email“ (arba MAILTO) pasirink Brindlet.</p>}
        </>
      )}
    </StepFrame>
  );
}

function AiStep({ settings, aiReady, onSettingsChanged, next }: OnboardingProps & { next: () => void }) {
  const [card, setCard] = useState<AiCard>(() => initialCard(settings, aiReady));
  const [vendor, setVendor] = useState<KeyVendor>(settings.ai_provider === "openai" || settings.ai_provider === "gemini" ? settings.ai_provider : "api");
  const [key, setKey] = useState("");
  const [url, setUrl] = useState(settings.custom_base_url || baseUrlPresets[0].url);
  const [model, setModel] = useState(settings.ai_provider === "custom" ? settings.model : "llama3.2");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);

  const applyProvider = async (provider: string, extra = {}) => {
    setBusy(true);
    setResult(null);
    try {
      await api.saveSettings(providerInput(settings, provider, extra));
      await onSettingsChanged();
      const answer = await api.testAi();
      setResult({ ok: true, text: answer ? `Veikia: ${answer}` : "Veikia" });
    } catch (e) {
      setResult({ ok: false, text: errorText(e) });
    } finally {
      setBusy(false);
    }
  };
  const resultLine = result && (
    <p className={cn("text-sm", result.ok ? "text-emerald-600" : "text-red-600")} data-ai-result data-raw={result.ok || undefined}>
      {result.text}
    </p>
  );
  const keyPlaceholder = { api: "sk-ant-…", openai: "sk-…", gemini: "AIza…" }[vendor];

  return (
    <StepFrame
      icon={<Bot />}
      title="Pasirink savo AI"
      sub="Santraukoms, atsakymų juodraščiams, laiškų rūšiavimui ir „Klausti AI“. Pasirink, kuris AI dirbs – jį galėsi pakeisti bet kada."
      button={<Primary onClick={next}>{aiReady ? "Toliau" : "Toliau be AI"}</Primary>}
    >
      <ChoiceCard
        id="claude"
        selected={card === "claude"}
        onSelect={() => {
          setCard("claude");
          if (settings.ai_provider !== "claude_code") void applyProvider("claude_code");
        }}
        icon={<Sparkles />}
        title="Claude su mano Claude planu"
        text="Jei turi Claude Pro ar Max – papildomai mokėti nereikia"
        badge="Rekomenduojama"
      >
        <ClaudeCodeSetup />
        {resultLine}
      </ChoiceCard>
      <ChoiceCard id="key" selected={card === "key"} onSelect={() => setCard("key")} icon={<KeyRound />} title="API raktas" text="Anthropic (Claude), OpenAI (ChatGPT) ar Google (Gemini) – moki pagal naudojimą">
        <div className="flex gap-2">
          <select data-guide-vendor value={vendor} onChange={(e) => setVendor(e.currentTarget.value as KeyVendor)} className="rounded-md border border-input bg-background px-2 text-sm">
            <option value="api">Claude</option>
            <option value="openai">ChatGPT</option>
            <option value="gemini">Gemini</option>
          </select>
          <PasswordInput data-guide-key className="flex-1" value={key} placeholder={keyPlaceholder} onChange={setKey} />
          <Button disabled={busy || key.trim() === ""} onClick={() => void applyProvider(vendor, keyCardExtra(vendor, key))}>
            {busy && <Loader2 className="animate-spin" />}
            Išsaugoti
          </Button>
        </div>
        {resultLine}
      </ChoiceCard>
      <ChoiceCard id="local" selected={card === "local"} onSelect={() => setCard("local")} icon={<Laptop />} title="Vietinis modelis" text="Ollama ar LM Studio šiame kompiuteryje – visiškai be interneto">
        <div className="space-y-2">
          <input data-guide-url value={url} onChange={(e) => setUrl(e.currentTarget.value)} className="w-full rounded-md border border-input bg-background px-3 py-1.5 text-sm" />
          <div className="flex gap-2">
            <input data-guide-model value={model} placeholder="llama3.2" onChange={(e) => setModel(e.currentTarget.value)} className="flex-1 rounded-md border border-input bg-background px-3 py-1.5 text-sm" />
            <Button disabled={busy || url.trim() === "" || model.trim() === ""} onClick={() => void applyProvider("custom", { custom_base_url: url.trim(), model: model.trim() })}>
              {busy && <Loader2 className="animate-spin" />}
              Išsaugoti
            </Button>
          </div>
        </div>
        {resultLine}
      </ChoiceCard>
      {aiReady && (
        <div className="flex items-center justify-between rounded-lg border border-border p-3">
          <div>
            <div className="text-sm font-medium">Rūšiuoti laiškus su AI</div>
            <div className="text-xs text-muted-foreground">Žmonės, Pranešimai, Naujienlaiškiai – atskiruose skirtukuose</div>
          </div>
          <Switch
            checked={settings.auto_categorize}
            onCheckedChange={(on) =>
              void api
                .saveSettings({ ...baseSettingsInput(settings), auto_categorize: on })
                .catch(() => undefined)
                .then(onSettingsChanged)
            }
          />
        </div>
      )}
    </StepFrame>
  );
}

function ChoiceCard({ id, selected, onSelect, icon, title, text, badge, children }: { id: string; selected: boolean; onSelect: () => void; icon: ReactNode; title: string; text: string; badge?: string; children: ReactNode }) {
  return (
    <div className={cn("rounded-lg border-2", selected ? "border-violet-600" : "border-border")} data-ai-card={id} data-selected={selected}>
      <button type="button" className="flex w-full items-start gap-3 p-3 text-left" onClick={onSelect}>
        <span className="text-violet-700">{icon}</span>
        <span className="flex-1">
          <span className="block text-sm font-medium">
            {title}
            {badge && <span className="ml-2 rounded bg-violet-100 px-1.5 text-[10px] text-violet-800">{badge}</span>}
          </span>
          <span className="block text-xs text-muted-foreground">{text}</span>
        </span>
        <span className={cn("mt-1 size-4 rounded-full border-2", selected ? "border-violet-600 bg-violet-600" : "border-border")} />
      </button>
      {selected && <div className="space-y-2 px-3 pb-3">{children}</div>}
    </div>
  );
}

function StyleStep({ aiReady, onSettingsChanged, connected, next }: OnboardingProps & { connected: boolean; next: () => void }) {
  const [style, setStyle] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  useEffect(() => {
    api.getSettings().then((s) => setStyle(s.style_guide ?? ""), () => undefined);
  }, []);
  const learn = async () => {
    setBusy(true);
    setError("");
    try {
      setStyle(await api.learnStyle());
      await onSettingsChanged();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const able = connected && aiReady;
  return (
    <StepFrame
      icon={<PenLine />}
      title="Išmok mano stilių"
      sub="AI perskaitys tavo paskutinius išsiųstus laiškus ir užsirašys, kaip rašai: kreipinius, ilgį, toną. Tada juodraščiai skambės kaip tu."
      button={<Primary onClick={next}>{style ? "Toliau" : "Praleisti"}</Primary>}
    >
      {style ? (
        <pre className="max-h-56 overflow-y-auto whitespace-pre-wrap rounded-lg border border-border p-3 font-sans text-sm" data-raw data-style-text>
          {style}
        </pre>
      ) : (
        <>
          <Button variant="outline" data-learn-style disabled={!able || busy} onClick={() => void learn()}>
            {busy && <Loader2 className="animate-spin" />}
            {busy ? "Analizuojami tavo išsiųsti laiškai…" : "Išmokti mano stilių"}
          </Button>
          {!able && <p className="text-xs text-muted-foreground">Tam reikia prijungto pašto ir AI – galėsi tai padaryti vėliau nustatymuose.</p>}
          <ErrorLine text={error} />
        </>
      )}
    </StepFrame>
  );
}

function Done({ finish }: { finish: () => void }) {
  const keys = [
    ["j / k", "Kitas / ankstesnis laiškas"],
    ["r", "Atsakyti su AI"],
    ["e", "Archyvuoti"],
    ["s", "Vėliavėlė"],
    ["/", "Paieška"],
    ["c", "Naujas laiškas"],
  ];
  return (
    <div className="space-y-5 text-center">
      <img src="/icon.png" alt="" className="mx-auto size-20" onError={(e) => (e.currentTarget.style.display = "none")} />
      <h1 className="text-3xl font-semibold">Viskas paruošta</h1>
      <p className="text-sm text-muted-foreground">Laiškai sinchronizuojami fone. Keli klavišai, kurie pravers:</p>
      <div className="grid grid-cols-2 gap-2 text-left">
        {keys.map(([k, t]) => (
          <div key={k} className="flex items-center gap-2 text-sm">
            <kbd className="rounded border border-border bg-muted px-1.5 font-mono text-xs" data-raw>
              {k}
            </kbd>
            {t}
          </div>
        ))}
      </div>
      <Primary onClick={finish}>Atidaryti paštą</Primary>
    </div>
  );
}
