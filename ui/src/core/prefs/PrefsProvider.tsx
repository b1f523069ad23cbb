import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";

import { api } from "../../api";
import { setFormats } from "../format";
import { applyAccent, applyTheme } from "../theme";
import { mergePrefs, prefDefaults, type PrefKey, type Prefs } from "./Prefs";
import { createPrefsSaver, type LockRunner, type PrefsStore } from "./prefsSaver";

export interface PrefsContextValue {
  prefs: Prefs;
  setPref: <K extends PrefKey>(key: K, value: Prefs[K]) => void;
}

const PrefsContext = createContext<PrefsContextValue>({ prefs: prefDefaults, setPref: () => undefined });

export function usePrefs(): PrefsContextValue {
  return useContext(PrefsContext);
}

function applyLook(prefs: Prefs): void {
  applyTheme(prefs.theme);
  applyAccent(prefs.accent, prefs.textSize);
}

export interface PrefsProviderProps {
  children: ReactNode;
  store?: PrefsStore;
  lock?: LockRunner;
  defaults?: Prefs;
}

export function PrefsProvider({ children, store = api, lock, defaults = prefDefaults }: PrefsProviderProps) {
  const [prefs, setPrefs] = useState(defaults);
  // The latest object, so two changes in one tick both survive.
  const latest = useRef(defaults);
  // Changes made before the load answered; they win over the loaded object even once saved.
  const early = useRef<Partial<Prefs> | null>({});
  const [saver] = useState(() => createPrefsSaver(store, defaults, lock));

  const [setPref] = useState(() => <K extends PrefKey>(key: K, value: Prefs[K]) => {
    const next = { ...latest.current, [key]: value };
    latest.current = next;
    if (early.current) early.current[key] = value;
    setPrefs(next);
    if (key === "theme") applyTheme(next.theme);
    if (key === "accent" || key === "textSize") applyAccent(next.accent, next.textSize);
    saver.change(key, value);
  });

  useEffect(() => {
    let live = true;
    store.getPrefs().then(
      (stored) => {
        if (!live) return;
        const next = { ...mergePrefs(defaults, stored), ...early.current } as Prefs;
        early.current = null;
        latest.current = next;
        setPrefs(next);
        applyLook(next);
      },
      () => {
        if (live) early.current = null;
      },
    );
    return () => {
      live = false;
    };
  }, [store, defaults, saver]);

  useEffect(() => {
    document.documentElement.dataset.density = prefs.density;
  }, [prefs.density]);

  // The formatters read these module values while the children render.
  setFormats(prefs.timeFormat, prefs.dateFormat);

  return <PrefsContext.Provider value={{ prefs, setPref }}>{children}</PrefsContext.Provider>;
}
