// Rūšiavimas: automatic sorting, the inbox tabs, the rules and the blocked senders.
import { ArrowRight, Loader2, Plus, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";

import { api, type Label, type Project, type Rule } from "../api";
import { Button, cn, Switch } from "../core/components";
import { errorText } from "../core/format";
import { ruleHint, ruleValuePlaceholder, translate, translateFilled } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { forgetSortingFailure, lastSortingFailure } from "../core/sortingFailure";
import { toast } from "../core/toast";
import { useSettings } from "./context";
import { categories, completeRule, destinationOf, newRule, rulesToSend, setTabShown, splitDestination } from "./rules";
import { inputClass, SettingRow, SettingsGroup } from "./widgets";

const typingMs = 600;

const saveRules = (list: Rule[]) => void api.rulesSave(rulesToSend(list)).catch((e) => toast.error(errorText(e)));

export function SortingSection() {
  const { draft, change } = useSettings();
  const { prefs, setPref } = usePrefs();
  const hidden = prefs.hiddenTabs ?? [];
  const [sortingFailure] = useState(lastSortingFailure);
  useEffect(forgetSortingFailure, []);
  return (
    <>
      <SettingsGroup title="Automatinis rūšiavimas">
        <SettingRow label="Rūšiuoti laiškus" hint="Žmonės, pranešimai, naujienlaiškiai. Veikia ir be AI – pagal siuntėją, Gmail kategorijas ir laiško požymius; AI padeda tik su neaiškiais.">
          <Switch data-auto-categorize checked={draft.auto_categorize} onCheckedChange={(on) => change({ auto_categorize: on })} />
        </SettingRow>
        {sortingFailure && draft.auto_categorize && (
          <p className="px-1 text-xs text-destructive" data-sorting-failure data-raw>
            {translateFilled("AI rūšiavimas nepavyko: {0}", sortingFailure)}
          </p>
        )}
      </SettingsGroup>
      <SettingsGroup title="Skirtukai gautuosiuose" description="Tušti skirtukai slepiami automatiškai">
        {categories.map((c) => (
          <SettingRow key={c.key} label={c.name}>
            <Switch data-tab={c.key} checked={!hidden.includes(c.key)} onCheckedChange={(on) => setPref("hiddenTabs", setTabShown(hidden, c.key, on))} />
          </SettingRow>
        ))}
      </SettingsGroup>
      <SettingsGroup
        title="Taisyklės"
        description="Nauji laiškai iškart keliauja ten, kur nurodysi. Aplankus taip pat spėjame pagal tai, kur to siuntėjo ar jo įmonės laiškus jau dėjai ranka."
      >
        <RulesEditor />
      </SettingsGroup>
      <SettingsGroup title="Blokuoti siuntėjai" description="Jų nauji laiškai visose dėžutėse iškart perkeliami į šiukšlinę, be pranešimo. Veikia Brindlet – ne Gmail naršyklėje ar telefone.">
        <BlockedSenders />
      </SettingsGroup>
    </>
  );
}

export function RulesEditor() {
  const [rules, setRules] = useState<Rule[] | null>(null);
  const [labels, setLabels] = useState<Label[]>([]);
  const [projects, setProjects] = useState<Project[]>([]);
  const [applying, setApplying] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  // The list a typing pause still holds back; closing the editor saves it at once.
  const held = useRef<Rule[] | null>(null);
  const flush = () => {
    window.clearTimeout(timer.current);
    const list = held.current;
    held.current = null;
    if (list) saveRules(list);
  };

  useEffect(() => {
    api.rulesGet().then(setRules, () => setRules([]));
    api.labels().then(setLabels, () => undefined);
    api.listProjects().then(setProjects, () => undefined);
    return flush;
  }, []);

  const update = (list: Rule[], typing = false) => {
    setRules(list);
    held.current = list;
    if (typing) {
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(flush, typingMs);
    } else flush();
  };
  const edit = (i: number, patch: Partial<Rule>, typing = false) => update(rules!.map((r, j) => (j === i ? { ...r, ...patch } : r)), typing);

  const apply = async () => {
    setApplying(true);
    try {
      const n = await api.rulesApply(true);
      toast.success(n > 0 ? `${translate("Pritaikyta laiškams")}: ${n}` : "Tinkančių laiškų nerasta");
    } catch (e) {
      toast.error(errorText(e));
    } finally {
      setApplying(false);
    }
  };

  if (!rules) return null;
  return (
    <div className="space-y-2 p-4" data-rules>
      {rules.length === 0 && <p className="text-sm text-muted-foreground">{ruleHint}</p>}
      {rules.map((r, i) => (
        <div key={i} className="flex items-center gap-2" data-rule={i}>
          <select value={r.field} onChange={(e) => edit(i, { field: e.currentTarget.value })} className={cn(inputClass, "w-28")} data-rule-field>
            <option value="from">Siuntėjas</option>
            <option value="to">Gavėjas</option>
            <option value="subject">Tema</option>
          </select>
          <span className="text-sm">turi</span>
          <input
            value={r.value}
            data-rule-value
            placeholder={r.field === "subject" ? "pvz. sąskaita" : ruleValuePlaceholder}
            onChange={(e) => edit(i, { value: e.currentTarget.value }, true)}
            className={cn(inputClass, "flex-1")}
          />
          <ArrowRight className="size-4 shrink-0 text-muted-foreground" />
          <select value={destinationOf(r)} onChange={(e) => edit(i, splitDestination(e.currentTarget.value))} className={cn(inputClass, "w-44")} data-rule-target>
            <option value="" disabled>
              Pasirink…
            </option>
            {projects.length > 0 && (
              <optgroup label="Aplankas">
                {projects.map((p) => (
                  <option key={p.id} value={`folder:${p.id}`} data-raw>
                    {p.name}
                  </option>
                ))}
              </optgroup>
            )}
            {labels.length > 0 && (
              <optgroup label="Žyma">
                {labels.map((l) => (
                  <option key={l.id} value={`label:${l.id}`} data-raw>
                    {l.name}
                  </option>
                ))}
              </optgroup>
            )}
            <optgroup label="Kategorija">
              {categories.map((c) => (
                <option key={c.key} value={`category:${c.key}`}>
                  {c.name}
                </option>
              ))}
            </optgroup>
          </select>
          <Button variant="ghost" size="icon-sm" aria-label="Ištrinti" title="Ištrinti" onClick={() => update(rules.filter((_, j) => j !== i))}>
            <Trash2 />
          </Button>
        </div>
      ))}
      <div className="flex gap-2">
        <Button size="sm" variant="outline" onClick={() => setRules([...rules, newRule()])}>
          <Plus />
          Pridėti taisyklę
        </Button>
        {rules.some(completeRule) && (
          <Button size="sm" variant="outline" disabled={applying} onClick={() => void apply()}>
            {applying && <Loader2 className="animate-spin" />}
            Taikyti esamiems laiškams
          </Button>
        )}
      </div>
    </div>
  );
}

// The reader's blocked-senders list comes with its own view; until then a plain list with unblocking.
function BlockedSenders() {
  const [list, setList] = useState<string[]>([]);
  useEffect(() => {
    api.blockedSenders().then(setList, () => undefined);
  }, []);
  return (
    <div className="p-4 text-sm" data-blocked-senders>
      {list.map((email) => (
        <div key={email} className="flex items-center justify-between py-1">
          <span data-raw>{email}</span>
          <Button size="sm" variant="ghost" onClick={() => void api.unblockSender(email).then(setList, (e) => toast.error(errorText(e)))}>
            Atblokuoti
          </Button>
        </div>
      ))}
    </div>
  );
}
