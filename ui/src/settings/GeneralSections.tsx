// Bendrieji, Kalba ir formatai, Skaitymas ir privatumas, Išvaizda.
import { Check, Monitor, Moon, PanelRight, Square, Sun } from "lucide-react";

import { Button, cn, Switch } from "../core/components";
import { accentPresets } from "../core/theme";
import { api } from "../api";
import { usePrefs, writeStorage, type Prefs } from "../core/prefs";
import { languageDisplayName } from "../lang";
import { localeTag } from "../core/i18n";
import { useSettings } from "./context";
import { FlagIcon } from "./FlagIcon";
import { aiLanguageOptions } from "./generalLogic";
import { DateFormatPicker, MyLanguagesPicker, TimeFormatPicker, UiLanguagePicker } from "./pickers";
import { ChoiceTabs, PrefSelect, PrefSwitch } from "./prefControls";
import { inputClass, SettingRow, SettingsGroup } from "./widgets";

// The guide from its first step: stored before the reload, so the new page finds both.
async function restartGuide(prefs: Prefs): Promise<void> {
  writeStorage("bq-onboarding-step", "welcome");
  await api.savePrefs({ ...prefs, onboarded: false }).catch(() => undefined);
  window.location.reload();
}

export function GeneralSection() {
  const { prefs } = usePrefs();
  const { autostart, setAutostart } = useSettings();
  return (
    <>
      <SettingsGroup title="Programa">
        <SettingRow label="Paleisti pradžios vedlį">
          <Button size="sm" variant="outline" data-restart-guide onClick={() => void restartGuide(prefs)}>
            Paleisti
          </Button>
        </SettingRow>
        <SettingRow label="Paleisti kartu su Mac">
          <Switch data-autostart checked={autostart === true} disabled={autostart === null} onCheckedChange={setAutostart} />
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="Sinchronizacija">
        <SettingRow label="Tikrinti naujus laiškus">
          <PrefSelect
            name="syncInterval"
            numeric
            choices={[
              { value: "30", label: "Kas 30 sekundžių" },
              { value: "60", label: "Kas minutę" },
              { value: "300", label: "Kas 5 minutes" },
              { value: "900", label: "Kas 15 minučių" },
              { value: "0", label: "Tik rankiniu būdu" },
            ]}
          />
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="Siuntimas">
        <SettingRow label="Atšaukti siuntimą" hint="Po „Siųsti“ laiškas palaukia – per tą laiką jį galima atšaukti ir taisyti">
          <PrefSelect name="undoSendSec" numeric choices={[{ value: "0", label: "Išjungta" }, ...[5, 10, 20, 30].map((n) => ({ value: String(n), label: `${n} s` }))]} />
        </SettingRow>
        <SettingRow label="Patvirtinti prieš siunčiant">
          <PrefSwitch name="confirmSend" />
        </SettingRow>
        <SettingRow label="Visada atsakyti visiems">
          <PrefSwitch name="replyAllDefault" />
        </SettingRow>
      </SettingsGroup>
    </>
  );
}

export function LanguageSection() {
  const { draft, change } = useSettings();
  const ai = aiLanguageOptions(draft.summary_lang);
  const aiCode = ai.options.find((o) => o.value === ai.value)?.code;
  return (
    <SettingsGroup title="Kalba ir formatai" description="Programa gali būti viena kalba, o laiškus rašyti kitomis.">
      <SettingRow label="Programos kalba">
        <UiLanguagePicker reopenSection="language" />
      </SettingRow>
      <SettingRow label="Mano kalbos" hint="Laiškams šiomis kalbomis vertimas nesiūlomas. Nustatoma pagal tavo išsiųstus laiškus – galima pridėti ar pašalinti.">
        <MyLanguagesPicker />
      </SettingRow>
      <SettingRow label="AI kalba" hint="Kuria kalba AI rašo santraukas ir atsakymus">
        {aiCode && <FlagIcon code={aiCode} />}
        <select data-raw data-ai-language value={ai.value} onChange={(e) => change({ summary_lang: e.currentTarget.value })} className={cn(inputClass, "w-44")}>
          {ai.options.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label ?? capital(languageDisplayName(o.code!, o.code!))}
            </option>
          ))}
        </select>
      </SettingRow>
      <SettingRow label="Laiko formatas">
        <TimeFormatPicker />
      </SettingRow>
      <SettingRow label="Datos formatas">
        <DateFormatPicker />
      </SettingRow>
    </SettingsGroup>
  );
}

const capital = (s: string) => s.charAt(0).toLocaleUpperCase(localeTag) + s.slice(1);

export function PrivacySection() {
  return (
    <>
      <SettingsGroup title="Skaitymas">
        <SettingRow label="Pažymėti perskaitytu">
          <PrefSelect
            name="markRead"
            choices={[
              { value: "open", label: "Iškart atidarius" },
              { value: "delay", label: "Po 3 sekundžių" },
              { value: "manual", label: "Tik rankiniu būdu" },
            ]}
          />
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="Privatumas">
        <SettingRow label="Išoriniai paveikslėliai">
          <PrefSelect name="remoteImages" choices={[{ value: "always", label: "Rodyti visada" }, { value: "ask", label: "Klausti" }]} />
        </SettingRow>
        <SettingRow label="Blokuoti sekimą" hint="Pašalina nematomus sekimo paveikslėlius – siuntėjas nesužino, kada atidarei laišką">
          <PrefSwitch name="blockTrackers" />
        </SettingRow>
        <SettingRow label="Klausti prieš atidarant nuorodą" hint="Parodo, į kurią svetainę nuoroda iš tikrųjų veda. Įspėja visada, jei nuorodos tekstas rodo kitą svetainę">
          <PrefSwitch name="confirmLinks" />
        </SettingRow>
      </SettingsGroup>
    </>
  );
}

const themeCards = [
  { value: "light", label: "Šviesi", icon: Sun },
  { value: "dark", label: "Tamsi", icon: Moon },
  { value: "system", label: "Pagal sistemą", icon: Monitor },
] as const;

const accentChoices = [
  { id: "neutral", tip: "Neutrali" },
  { id: "violet", tip: "Violetinė" },
  { id: "blue", tip: "Mėlyna" },
  { id: "green", tip: "Žalia" },
  { id: "orange", tip: "Oranžinė" },
  { id: "rose", tip: "Rožinė" },
];

export function AppearanceSection() {
  const { prefs, setPref } = usePrefs();
  const accent = prefs.accent || "neutral";
  const own = /^#[0-9a-f]{6}$/i.test(accent);
  return (
    <>
      <SettingsGroup title="Spalvų tema">
        <div className="flex gap-3 p-4">
          {themeCards.map(({ value, label, icon: Icon }) => (
            <button key={value} type="button" data-theme-card={value} onClick={() => setPref("theme", value)} className="space-y-1 text-center">
              <div
                className={cn("h-20 w-36 rounded-md border-2", prefs.theme === value ? "border-primary" : "border-border")}
                style={{ background: value === "light" ? "#fff" : value === "dark" ? "#111" : "linear-gradient(90deg,#fff 50%,#111 50%)" }}
              />
              <div className="flex items-center justify-center gap-1 text-xs">
                <Icon className="size-3" />
                {label}
              </div>
            </button>
          ))}
        </div>
        <SettingRow label="Akcento spalva" hint="Mygtukams, jungikliams ir pažymėjimams">
          {accentChoices.map((c) => (
            <button
              key={c.id}
              type="button"
              title={c.tip}
              aria-label={c.tip}
              data-accent={c.id}
              onClick={() => setPref("accent", c.id)}
              className="flex size-6 items-center justify-center rounded-full border border-border"
              style={{ background: c.id === "neutral" ? "linear-gradient(135deg,#171717 50%,#fafafa 50%)" : `hsl(${accentPresets[c.id].light})` }}
            >
              {accent === c.id && <Check className="size-3 text-white mix-blend-difference" />}
            </button>
          ))}
          <label title="Sava spalva" className="relative flex size-6 cursor-pointer items-center justify-center rounded-full border border-dashed border-border" style={own ? { background: accent } : undefined}>
            {own ? <Check className="size-3 text-white" /> : "+"}
            <input type="color" className="absolute inset-0 opacity-0" value={own ? accent : "#7c3aed"} onChange={(e) => setPref("accent", e.currentTarget.value)} />
          </label>
        </SettingRow>
        <SettingRow label="Teksto dydis" hint="Keičia visos programos mastelį">
          <ChoiceTabs
            value={prefs.textSize ?? "normal"}
            onPick={(v) => setPref("textSize", v as never)}
            choices={(["small", "normal", "large", "xlarge"] as const).map((v, i) => ({ value: v, label: "A", style: { fontSize: 11 + 2 * i } }))}
          />
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="Išdėstymas">
        <SettingRow label="Atidarytas laiškas">
          <ChoiceTabs
            value={prefs.readingPane === "full" ? "full" : "right"}
            onPick={(v) => setPref("readingPane", v as never)}
            choices={[
              { value: "right", label: " Dešinėje", icon: <PanelRight className="size-3" /> },
              { value: "full", label: " Per visą langą", icon: <Square className="size-3" /> },
            ]}
          />
        </SettingRow>
        {prefs.readingPane !== "full" && (
          <SettingRow label="Sąrašo plotis">
            <ChoiceTabs
              value={prefs.listWidth ?? "normal"}
              onPick={(v) => {
                setPref("listWidth", v as never);
                setPref("listWidthPx", 0);
              }}
              choices={[
                { value: "narrow", label: "Siauras" },
                { value: "normal", label: "Įprastas" },
                { value: "wide", label: "Platus" },
              ]}
            />
          </SettingRow>
        )}
      </SettingsGroup>
      <SettingsGroup title="Laiškų sąrašas">
        <SettingRow label="Datos antraštės" hint="Šiandien, Vakar, Ši savaitė, Praėjusi savaitė, mėnesiai">
          <PrefSwitch name="dateHeaders" />
        </SettingRow>
        <SettingRow label="Veiksmai užvedus pelę" hint="Archyvuoti, Ištrinti ir Vėliavėlė laiško eilutėje">
          <PrefSwitch name="hoverActions" />
        </SettingRow>
        <SettingRow label="Tankumas">
          <ChoiceTabs value={prefs.density} onPick={(v) => setPref("density", v as never)} choices={[{ value: "comfortable", label: "Patogus" }, { value: "compact", label: "Kompaktiškas" }]} />
        </SettingRow>
        <SettingRow label="Siuntėjo paveikslėlis">
          <PrefSwitch name="listAvatars" />
        </SettingRow>
        <SettingRow label="Laiško ištrauka">
          <PrefSwitch name="listSnippet" />
        </SettingRow>
        <SettingRow label="Kategorija" hint="Žymė ant laiško: Žmonės, Pranešimas, Naujienlaiškis, Kita">
          <PrefSwitch name="listCategory" />
        </SettingRow>
        <SettingRow label="Žymos">
          <PrefSwitch name="listLabels" />
        </SettingRow>
      </SettingsGroup>
    </>
  );
}
