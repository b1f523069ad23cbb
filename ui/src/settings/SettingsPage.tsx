// The settings page: sidebar with search, one section at a time, and the working copy that saves itself.
import { ArrowLeft, Check, Loader2, Search, Target } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { api, type StorageInfo } from "../api";
import { Button, cn, Tip } from "../core/components";
import { HelpMenu } from "../core/feedback";
import { errorText } from "../core/format";
import { translate } from "../core/i18n";
import { toast } from "../core/toast";
import { SettingsContext, type SettingsHost, type SettingsPageApi } from "./context";
import { settingsSections } from "./indexData";
import { sectionIcons, SectionBody } from "./sections";
import { draftFrom, hasRemoteImage, normalizeSearch, searchSettings, secretFields, sectionOf, settingsInput, type SettingsDraft } from "./settingsInput";

const autosaveMs = 900;

export default function SettingsPage(host: SettingsHost) {
  const [section, setSection] = useState(() => sectionOf(host.initialSection));
  const [draft, setDraft] = useState<SettingsDraft>(() => draftFrom(host.settings));
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const changed = useRef(false);
  const [dirty, setDirty] = useState(false);
  const [bump, setBump] = useState(0);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [query, setQuery] = useState("");
  const [flash, setFlash] = useState<string | null>(null);
  const [storage, setStorage] = useState<StorageInfo | null>(null);
  const [dataDir, setDataDir] = useState("");
  const [autostart, setAutostartState] = useState<boolean | null>(null);
  const [gmailMessage, setGmailMessage] = useState("");
  const contentRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef(host);
  hostRef.current = host;

  const markChanged = (on: boolean) => {
    changed.current = on;
    setDirty(on);
  };
  const write = (patch: Partial<SettingsDraft>) => {
    draftRef.current = { ...draftRef.current, ...patch };
    setDraft(draftRef.current);
    markChanged(true);
  };

  const save = useCallback(async (): Promise<boolean> => {
    setSaving(true);
    setError("");
    try {
      let d = draftRef.current;
      if (d.signatures.some((s) => hasRemoteImage(s.body))) {
        const signatures = await Promise.all(d.signatures.map(async (s) => (hasRemoteImage(s.body) ? { ...s, body: await api.inlineSignatureImages(s.body) } : s)));
        d = { ...draftRef.current, signatures };
        draftRef.current = d;
        setDraft(d);
      }
      await api.saveSettings(settingsInput(d));
      setGmailMessage("");
      // What was typed while the save ran stays in the page, still unsaved, for the next save.
      const now = draftRef.current;
      const emptied = Object.fromEntries(secretFields.filter((f) => now[f] === d[f]).map((f) => [f, ""])) as Partial<SettingsDraft>;
      draftRef.current = { ...now, ...emptied };
      setDraft(draftRef.current);
      if (now === d) markChanged(false);
      await hostRef.current.onSaved?.();
      return true;
    } catch (e) {
      setError(errorText(e));
      return false;
    } finally {
      setSaving(false);
    }
  }, []);

  const saveDirect = useCallback(async () => {
    const sent = draftRef.current;
    await api.saveSettings(settingsInput(sent));
    if (draftRef.current === sent) markChanged(false);
  }, []);

  useEffect(() => {
    if (bump === 0) return;
    const timer = window.setTimeout(() => void save(), autosaveMs);
    return () => window.clearTimeout(timer);
  }, [bump, save]);

  const leave = useCallback(async () => {
    if (changed.current) await save();
    hostRef.current.onClose();
  }, [save]);

  const reloadStorage = useCallback(() => {
    api.storageInfo().then(setStorage, () => undefined);
  }, []);

  useEffect(() => {
    api.dataDir().then(setDataDir, () => undefined);
    reloadStorage();
    api.getAutostart().then((on) => setAutostartState(Boolean(on)), () => undefined);
  }, [reloadStorage]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      const target = e.target as HTMLElement | null;
      if (target?.closest("input, textarea, select, [contenteditable=true]")) return;
      if (document.querySelector('[role="listbox"], [role="menu"], [role="dialog"]')) return;
      void leave();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [leave]);

  // A field asked for by the opener (the guide's Google client) takes the focus once its section is drawn.
  useEffect(() => {
    const field = hostRef.current.initialField;
    const input = field ? contentRef.current?.querySelector<HTMLElement>(`[data-${field}]`) : null;
    input?.scrollIntoView?.({ block: "center" });
    input?.focus();
  }, []);

  // A search jump: the matching title or label flashes once the section is drawn.
  useEffect(() => {
    if (!flash) return;
    const wanted = normalizeSearch(translate(flash));
    const timer = window.setTimeout(() => {
      const root = contentRef.current;
      const match = [...(root?.querySelectorAll<HTMLElement>("[data-settings-title], [data-setting-label], label") ?? [])].find(
        (el) => normalizeSearch(el.textContent ?? "").trim() === wanted,
      );
      setFlash(null);
      if (!match) return;
      const row = match.closest<HTMLElement>("[data-setting-row]") ?? match;
      row.scrollIntoView?.({ block: "center", behavior: "smooth" });
      row.classList.add("bq-flash");
      window.setTimeout(() => row.classList.remove("bq-flash"), 1600);
    }, 60);
    return () => window.clearTimeout(timer);
  }, [flash, section]);

  const setAutostart = useCallback((on: boolean) => {
    api.setAutostart(on).then(
      () => setAutostartState(on),
      (e) => toast.error(errorText(e)),
    );
  }, []);

  const pageApi: SettingsPageApi = useMemo(
    () => ({
      host,
      draft,
      change: (patch) => {
        write(patch);
        setBump((n) => n + 1);
      },
      quiet: write,
      save,
      saveDirect,
      saved: async () => hostRef.current.onSaved?.(),
      markSaved: () => markChanged(false),
      storage,
      reloadStorage,
      dataDir,
      autostart,
      setAutostart,
      gmailMessage,
      setGmailMessage,
      openSection: (id) => setSection(sectionOf(id)),
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [host, draft, save, saveDirect, storage, reloadStorage, dataDir, autostart, setAutostart, gmailMessage],
  );

  const results = useMemo(() => searchSettings(query, translate), [query]);
  const jump = (entry: { section: string; label: string }) => {
    setSection(sectionOf(entry.section));
    setQuery("");
    setFlash(entry.label);
  };
  const current = settingsSections.find((s) => s.id === section)!;
  const CurrentIcon = sectionIcons[section];
  const update = host.update;

  return (
    <SettingsContext.Provider value={pageApi}>
      <div className="flex h-screen overflow-hidden bg-background text-foreground" data-view="settings" data-section={section}>
        <aside className="flex w-[232px] shrink-0 flex-col border-r border-border">
          <div className="h-8" data-drag-region />
          <h1 className="px-4 text-lg font-semibold">Nustatymai</h1>
          <div className="relative px-3 py-2">
            <Search className="absolute left-5 top-1/2 size-3.5 -translate-y-1/2 text-muted-foreground" />
            <input
              type="search"
              value={query}
              placeholder="Ieškoti nustatymų"
              data-settings-search
              onChange={(e) => setQuery(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && results[0]) jump(results[0]);
                if (e.key === "Escape") {
                  e.preventDefault();
                  setQuery("");
                }
              }}
              className="w-full rounded-md border border-input bg-background py-1.5 pl-7 pr-2 text-sm"
            />
          </div>
          <nav className="flex-1 overflow-y-auto px-2">
            {query.trim() === "" ? (
              settingsSections.map((s) => {
                const Icon = sectionIcons[s.id];
                return (
                  <button
                    key={s.id}
                    type="button"
                    data-section-button={s.id}
                    onClick={() => setSection(s.id)}
                    className={cn("flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent", s.id === section && "bg-accent font-medium")}
                  >
                    <Icon className="size-4 text-muted-foreground" />
                    {s.name}
                  </button>
                );
              })
            ) : results.length === 0 ? (
              <p className="px-2 py-3 text-sm text-muted-foreground">Nieko nerasta</p>
            ) : (
              results.map((r) => {
                const owner = settingsSections.find((s) => s.id === r.section)!;
                const Icon = sectionIcons[r.section];
                return (
                  <button key={`${r.section}:${r.label}`} type="button" data-search-hit onClick={() => jump(r)} className="block w-full rounded-md px-2 py-1.5 text-left hover:bg-accent">
                    <div className="text-sm">{r.label}</div>
                    <div className="flex items-center gap-1 text-xs text-muted-foreground">
                      <Icon className="size-3" />
                      {owner.name}
                    </div>
                  </button>
                );
              })
            )}
          </nav>
          <footer className="space-y-2 border-t border-border p-3">
            {host.updateCard}
            <div className="flex items-center gap-1">
              <Button variant="ghost" size="sm" className="flex-1 justify-start" onClick={() => void leave()}>
                <ArrowLeft />
                Atgal į paštą
              </Button>
              {host.onFocus && (
                <Tip label="Susikaupimas (⌘⇧F)">
                  <Button variant="ghost" size="icon-sm" aria-label="Susikaupimas" onClick={host.onFocus}>
                    <Target />
                  </Button>
                </Tip>
              )}
              <HelpMenu onShowShortcuts={() => setSection("shortcuts")} />
            </div>
            {update && (
              <button
                type="button"
                data-version-line
                className="block w-full text-left text-xs text-muted-foreground hover:underline"
                onClick={() => (update.available ? host.onRunUpdate?.() : setSection("about"))}
              >
                <span data-raw>{`Brindlet ${update.current}`}</span>
                {update.available && (
                  <>
                    {" · "}
                    <span>Atnaujinti</span>
                  </>
                )}
              </button>
            )}
          </footer>
        </aside>
        <main className="flex min-w-0 flex-1 flex-col">
          <header className="flex h-12 shrink-0 items-center justify-between border-b border-border px-6" data-drag-region>
            <div className="flex items-center gap-2 font-medium">
              <CurrentIcon className="size-4" />
              {current.name}
            </div>
            <div className="flex items-center gap-2 text-xs" data-save-status>
              {error ? (
                <>
                  <span className="text-red-600" data-save-error>{error}</span>
                  <Button size="sm" variant="outline" disabled={saving} onClick={() => void save()}>
                    Bandyti vėl
                  </Button>
                </>
              ) : saving || dirty ? (
                <span className="flex items-center gap-1 text-muted-foreground">
                  <Loader2 className="size-3 animate-spin" />
                  {" Saugoma…"}
                </span>
              ) : (
                <span className="flex items-center gap-1 text-emerald-600">
                  <Check className="size-3" />
                  Pakeitimai išsaugomi automatiškai
                </span>
              )}
            </div>
          </header>
          <div ref={contentRef} className="flex-1 overflow-y-auto">
            <div className="mx-auto max-w-[48rem] space-y-6 px-6 py-6">
              <SectionBody id={section} />
            </div>
          </div>
        </main>
      </div>
    </SettingsContext.Provider>
  );
}
