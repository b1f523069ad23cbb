// Controls bound to one preference.
import { Switch, Tabs, TabsList, TabsTrigger } from "../core/components";
import { usePrefs, type PrefKey, type Prefs } from "../core/prefs";
import { SelectBox, type Choice } from "./widgets";

type KeysOf<T> = { [K in PrefKey]: Prefs[K] extends T ? K : never }[PrefKey];

// On unless the stored value is false.
export function PrefSwitch({ name, disabled }: { name: KeysOf<boolean>; disabled?: boolean }) {
  const { prefs, setPref } = usePrefs();
  return <Switch data-pref={name} checked={prefs[name] !== false} disabled={disabled} onCheckedChange={(on) => setPref(name, on as never)} />;
}

export function PrefSelect({ name, choices, numeric, disabled }: { name: PrefKey; choices: Choice[]; numeric?: boolean; disabled?: boolean }) {
  const { prefs, setPref } = usePrefs();
  return (
    <SelectBox
      data-pref={name}
      choices={choices}
      value={String(prefs[name])}
      disabled={disabled}
      onPick={(v) => setPref(name, (numeric ? Number(v) : v) as never)}
    />
  );
}

export function ChoiceTabs({ value, choices, onPick }: { value: string; choices: (Choice & { icon?: React.ReactNode; style?: React.CSSProperties })[]; onPick: (v: string) => void }) {
  return (
    <Tabs value={value} onValueChange={onPick}>
      <TabsList>
        {choices.map((c) => (
          <TabsTrigger key={c.value} value={c.value} style={c.style} data-choice={c.value}>
            {c.icon}
            {c.label}
          </TabsTrigger>
        ))}
      </TabsList>
    </Tabs>
  );
}
