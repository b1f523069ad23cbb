// Trumpiniai: rebinding, switching off and restoring the mail view's shortcuts.
import { useEffect, useState } from "react";

import { Button, cn } from "../core/components";
import { translate } from "../core/i18n";
import { usePrefs } from "../core/prefs";
import { fixedShortcuts, formatCombo, shortcutActions, shortcutMap } from "../core/shortcuts";
import { toast } from "../core/toast";
import { captureKey, storedOverrides } from "./shortcutCapture";
import { SettingRow, SettingsGroup } from "./widgets";

function KeyCap({ combo }: { combo: string }) {
  return <kbd className="rounded border border-border bg-muted px-1.5 py-0.5 font-mono text-xs" data-raw>{formatCombo(combo)}</kbd>;
}

export function ShortcutsEditor() {
  const { prefs, setPref } = usePrefs();
  const overrides = prefs.shortcuts ?? {};
  const map = shortcutMap(overrides);
  const [capturing, setCapturing] = useState<string | null>(null);

  useEffect(() => {
    if (!capturing) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const result = captureKey(capturing, e, map);
      if (result.kind === "cancel") setCapturing(null);
      else if (result.kind === "reserved") toast.error(`${formatCombo(result.combo)}: ${translate(result.reason)}`);
      else if (result.kind === "bound") {
        if (result.stolenFrom) {
          const name = shortcutActions.find((a) => a.id === result.stolenFrom)!.name;
          toast(`${formatCombo(result.combo)} ${translate("nuimtas nuo")} „${translate(name)}“`);
        }
        setPref("shortcuts", storedOverrides(result.map));
        setCapturing(null);
      }
    };
    // Ahead of every other key handler: the window's capture phase.
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [capturing, map, setPref]);

  return (
    <SettingsGroup title="Klaviatūros trumpiniai" description="Paspausk ant trumpinio ir nuspausk naują klavišą ar derinį (pvz. ⌘K). Visas komandas rasi paletėje.">
      {shortcutActions.map((a) => {
        const combos = map[a.id];
        const waiting = capturing === a.id;
        return (
          <SettingRow key={a.id} label={a.name}>
            <div className="flex items-center gap-2" data-shortcut={a.id}>
              {overrides[a.id] && (
                <Button size="sm" variant="ghost" onClick={() => setPref("shortcuts", storedOverrides({ ...overrides, [a.id]: undefined as never }))}>
                  Grąžinti numatytąjį
                </Button>
              )}
              <button
                type="button"
                title="Paspausk ir nuspausk naują klavišą"
                data-shortcut-keys
                onClick={() => setCapturing(waiting ? null : a.id)}
                className={cn("flex min-w-24 items-center justify-center gap-1 rounded-md border px-2 py-1 text-xs", waiting ? "border-primary" : "border-border")}
              >
                {waiting ? "Spausk klavišą…" : combos.length === 0 ? "Nėra" : combos.map((c) => <KeyCap key={c} combo={c} />)}
              </button>
              {combos.length > 0 && !waiting && (
                <Button size="sm" variant="ghost" onClick={() => setPref("shortcuts", storedOverrides({ ...map, [a.id]: [] }))}>
                  Išjungti trumpinį
                </Button>
              )}
            </div>
          </SettingRow>
        );
      })}
      {fixedShortcuts.map((f) => (
        <SettingRow key={f.combo} label={f.name} className="opacity-60">
          <KeyCap combo={f.combo} />
        </SettingRow>
      ))}
      <SettingRow label="Pilkų trumpinių keisti negalima.">
        {Object.keys(overrides).length > 0 && (
          <Button size="sm" variant="outline" onClick={() => setPref("shortcuts", {})}>
            Atkurti numatytuosius
          </Button>
        )}
      </SettingRow>
    </SettingsGroup>
  );
}
