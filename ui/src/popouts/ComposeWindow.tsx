// A composer in its own window, started from the state stored under its pop-out key.
import { useEffect, useState } from "react";

import { api, type SettingsView } from "../api";
import { Composer } from "../compose/Composer";
import type { ComposeInit } from "../compose/types";
import { readJson, removeStorage } from "../core/prefs";
import { popKey } from "../compose/popOutCompose";
import { announce, closeWindow } from "./windowEvents";

export function ComposeWindow({ popKey: key, settings }: { popKey: string; settings: SettingsView }) {
  const [init] = useState<ComposeInit>(() => {
    const stored = readJson<ComposeInit>(popKey(key));
    return stored && typeof stored === "object" ? stored : {};
  });
  return (
    <Composer
      init={init}
      popped
      templates={settings.templates}
      signatures={settings.signatures}
      sigDefault={settings.sig_default}
      onClose={() => void announce().then(closeWindow)}
      onSent={() => {
        removeStorage(popKey(key));
        void announce().then(closeWindow);
      }}
    />
  );
}

export function useSettings(): SettingsView | null {
  const [settings, setSettings] = useState<SettingsView | null>(null);
  useEffect(() => {
    api.getSettings().then(setSettings, () => undefined);
  }, []);
  return settings;
}
