// AI: provider and credentials, test, model, writing style, reply tone, quick replies, automatic summary.
import { ListRestart, Loader2 } from "lucide-react";
import { useState } from "react";

import { api } from "../../api";
import { Button, cn, Switch } from "../../core/components";
import { errorText } from "../../core/format";
import { localeTag, translate, uiLang } from "../../core/i18n";
import { quickReplyDefaults, usePrefs } from "../../core/prefs";
import { useSettings } from "../context";
import { SnippetListEditor } from "../signatures/SnippetListEditor";
import { inputClass, SavedBadge, SelectBox, SettingField, SettingRow, SettingsGroup } from "../widgets";
import { baseUrlPresets, elapsedSeconds, keyFields, modelDefaults, modelOptions, providers } from "./aiConfig";
import { ClaudeCodeSetup } from "./ClaudeCodeSetup";
import { CodexSetup } from "./CodexSetup";

const tone = (text: string) => (text.startsWith("✓") ? "text-emerald-600" : text.startsWith("✗") ? "text-red-600" : "");

export function AiSection() {
  const { host, draft, change, quiet, save, saveDirect, saved, markSaved } = useSettings();
  const { prefs, setPref } = usePrefs();
  const [models, setModels] = useState<string[]>([]);
  const [modelMsg, setModelMsg] = useState("");
  const [testMsg, setTestMsg] = useState("");
  const [styleMsg, setStyleMsg] = useState("");
  const [busy, setBusy] = useState<"" | "test" | "models" | "style">("");
  const provider = draft.ai_provider;
  const key = keyFields[provider];

  const test = async () => {
    setBusy("test");
    setTestMsg("Tikrinama…");
    try {
      await saveDirect();
      const started = performance.now();
      await api.testAi();
      setTestMsg(translate("✓ Ryšys veikia – AI atsakė per {0} s").replace("{0}", elapsedSeconds(performance.now() - started, localeTag)));
    } catch (e) {
      setTestMsg(`✗ ${errorText(e)}`);
    } finally {
      setBusy("");
    }
  };
  const fetchModels = async () => {
    setBusy("models");
    try {
      await saveDirect();
      const list = await api.aiModels(provider, draft.custom_base_url);
      setModels(list);
      setModelMsg(list.length ? `Rasta modelių: ${list.length}` : "Modelių nerasta – įrašyk pavadinimą ranka");
    } catch (e) {
      setModelMsg(`✗ ${errorText(e)}`);
    } finally {
      setBusy("");
    }
  };
  const learn = async () => {
    setBusy("style");
    setStyleMsg("Analizuojami tavo išsiųsti laiškai…");
    try {
      await saveDirect();
      const style = await api.learnStyle();
      quiet({ style_guide: style });
      markSaved();
      await saved();
      setStyleMsg("✓ Stilius išmoktas ir išsaugotas – gali pataisyti tekstą");
    } catch (e) {
      setStyleMsg(`✗ ${errorText(e)}`);
    } finally {
      setBusy("");
    }
  };

  const listed = provider === "api" || provider === "claude_code" || provider === "codex";
  const modelHint =
    provider === "custom" ? modelMsg || undefined : (provider === "openai" || provider === "gemini") && modelMsg ? modelMsg : "Rūšiavimui, aplankams ir santraukoms visada naudojamas greičiausias modelis, pasirinktasis – rašymui ir Klausk AI";

  return (
    <>
      <SettingsGroup title="AI prisijungimas">
        <SettingRow label="AI teikėjas">
          <SelectBox
            data-ai-provider
            className="w-80"
            value={provider}
            choices={providers.map((p) => ({ value: p.id, label: p.label }))}
            onPick={(id) => {
              setModels([]);
              setModelMsg("");
              change({ ai_provider: id, model: modelDefaults[id] ?? "" });
            }}
          />
        </SettingRow>
        {provider === "claude_code" && <ClaudeCodeSetup />}
        {provider === "codex" && <CodexSetup />}
        {provider === "custom" && (
          <SettingField label="Modelio adresas">
            <input
              data-base-url
              spellCheck={false}
              value={draft.custom_base_url}
              placeholder={baseUrlPresets[0].url}
              onChange={(e) => quiet({ custom_base_url: e.currentTarget.value })}
              onBlur={() => void save()}
              className={inputClass}
            />
            <div className="flex flex-wrap gap-1 pt-1">
              {baseUrlPresets.map((p) => (
                <button
                  key={p.name}
                  type="button"
                  onClick={() => {
                    setModels([]);
                    change({ custom_base_url: p.url });
                  }}
                  className={cn("rounded-full border px-2 py-0.5 text-xs", draft.custom_base_url === p.url ? "border-primary" : "border-border")}
                >
                  {p.name}
                </button>
              ))}
            </div>
          </SettingField>
        )}
        {key && (
          <SettingField
            label={
              <>
                {key.label}
                {host.settings[key.flag] && <SavedBadge />}
              </>
            }
          >
            <input
              type="password"
              data-ai-key={key.field}
              value={draft[key.field]}
              placeholder={host.settings[key.flag] ? "palik tuščią, jei nekeiti" : key.placeholder}
              onChange={(e) => quiet({ [key.field]: e.currentTarget.value })}
              onBlur={() => draft[key.field] !== "" && void save()}
              className={inputClass}
            />
          </SettingField>
        )}
        <SettingRow label="Patikrinti ryšį" hint={<span className={tone(testMsg)} data-test-message>{testMsg || "Patikrina, ar AI atsako"}</span>}>
          <Button size="sm" variant="outline" disabled={busy === "test"} onClick={() => void test()}>
            {busy === "test" && <Loader2 className="animate-spin" />}
            Patikrinti
          </Button>
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup title="AI modelis">
        <SettingField label="Modelis" hint={modelHint && <span className={tone(modelHint)} data-model-message>{modelHint}</span>}>
          {listed ? (
            <SelectBox data-model className="w-full" value={draft.model} choices={modelOptions(provider, draft.model)} onPick={(v) => change({ model: v })} />
          ) : (
            <div className="flex gap-2">
              <input
                data-model
                list="bq-model-names"
                spellCheck={false}
                value={draft.model}
                placeholder={provider === "custom" ? "pvz. llama3.2" : modelDefaults[provider]}
                onChange={(e) => change({ model: e.currentTarget.value })}
                className={inputClass}
              />
              <datalist id="bq-model-names">
                {models.map((m) => (
                  <option key={m} value={m} />
                ))}
              </datalist>
              <Button size="icon-sm" variant="outline" aria-label="Gauti modelių sąrašą" title="Gauti modelių sąrašą" disabled={busy === "models"} onClick={() => void fetchModels()}>
                {busy === "models" ? <Loader2 className="animate-spin" /> : <ListRestart />}
              </Button>
            </div>
          )}
        </SettingField>
      </SettingsGroup>
      <SettingsGroup title="AI rašymo stilius">
        <SettingField label="Stiliaus aprašymas" hint={styleMsg && <span className={tone(styleMsg)} data-style-message>{styleMsg}</span>}>
          <textarea
            data-style-guide
            rows={7}
            value={draft.style_guide}
            placeholder="Pvz.: rašau trumpai, kreipiuosi „Sveiki“, pabaigoje „Gražios dienos!“…"
            onChange={(e) => change({ style_guide: e.currentTarget.value })}
            className={inputClass}
          />
          <Button size="sm" variant="outline" disabled={busy === "style"} onClick={() => void learn()}>
            {busy === "style" && <Loader2 className="animate-spin" />}
            Išmokti iš išsiųstų laiškų
          </Button>
        </SettingField>
      </SettingsGroup>
      <SettingsGroup title="AI atsakymai">
        <SettingRow label="Numatytasis tonas">
          <SelectBox
            value={prefs.aiTone ?? "formal"}
            onPick={(v) => setPref("aiTone", v as never)}
            choices={[
              { value: "formal", label: "Dalykiškas" },
              { value: "friendly", label: "Draugiškas" },
              { value: "short", label: "Trumpas" },
            ]}
          />
        </SettingRow>
        <div className="space-y-2 px-4 py-3">
          <div className="text-sm" data-setting-label>Greiti mygtukai</div>
          <p className="text-xs text-muted-foreground">Mygtukai po AI laukeliu. Viršuje – mygtuko užrašas, apačioje – ką AI turi parašyti</p>
          <SnippetListEditor
            items={prefs.quickReplies}
            onChange={(list) => setPref("quickReplies", list)}
            namePlaceholder="Mygtuko tekstas, pvz. „Patvirtink“"
            bodyPlaceholder="Nurodymas AI, pvz. „Patvirtink ir padėkok. Trumpai.“"
            addLabel="Pridėti mygtuką"
          />
          <Button size="sm" variant="ghost" onClick={() => setPref("quickReplies", quickReplyDefaults(uiLang))}>
            Atstatyti numatytuosius
          </Button>
        </div>
      </SettingsGroup>
      <SettingsGroup title="Automatiniai veiksmai">
        <SettingRow label="Automatiškai kurti ilgų susirašinėjimų santrauką">
          <Switch checked={prefs.aiThreadSummaryAuto !== false} onCheckedChange={(on) => setPref("aiThreadSummaryAuto", on)} />
        </SettingRow>
      </SettingsGroup>
    </>
  );
}
