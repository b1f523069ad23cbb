// The main window: the grid of sidebar, list and pane, the page-wide dialogs, and the effects that keep it fresh.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";

import { AiReadyContext } from "../core/aiReady";
import { cn } from "../core/components";
import { errorText, formatDate } from "../core/format";
import { usePrefs, isFocusActive } from "../core/prefs";
import { toast } from "../core/toast";
import { learnMyLanguages, setSummaryLanguage, useSyncSpellLanguages } from "../lang";
import { currentWindow, hasBridge, listen, onWindowFocus, type Unlisten } from "../platform";
import { api } from "../api";
import { translate, translateFilled } from "../core/i18n";
import { badgeNumber, drawBadge } from "./badge";
import { FocusDialog, FocusOverlay } from "./focus/Focus";
import { handleMainKey } from "./keys";
import { clampListWidth, listWidthOf, sidebarWidth } from "./layout";
import { allowedInUnified } from "../mailbox/folders";
import { ListColumn } from "./ListColumn";
import { usePage, usePageView } from "../mailbox/page";
import { Palette, type PaletteActions } from "./palette/Palette";
import { PerfMeter } from "./PerfMeter";
import { ReadingPane } from "./ReadingPane";
import { deliverOpenCalendar } from "../mailbox/refresh/openCalendar";
import { ShortcutHelp } from "./ShortcutHelp";
import { AccountMenu, Sidebar } from "./sidebar/Sidebar";
import { SidebarBottomBar } from "./sidebar/BottomBar";
import type { SidebarChrome } from "../calendar/CalendarSidebar";
import { AddMailboxDialog } from "./addMailbox/AddMailboxDialog";
import { signedIn, unifiedActive } from "../mailbox/store";
import { useOnboardingProps, useSettingsHost } from "./settingsHost";
import { useUpdateWatch } from "./update/update";
import { UndoSendToasts } from "./undoSend/UndoSendToasts";
import { FilePreview } from "../preview";
import { SenderDialogHost, sameSender } from "../sender";
import { useSearch } from "../search/useSearch";

const SettingsPage = lazy(() => import("../settings/SettingsPage"));
const Onboarding = lazy(() => import("../onboarding/Onboarding"));
const DigestDialog = lazy(() => import("../digest/DigestDialog"));
const CalendarView = lazy(() => import("../calendar/CalendarView"));

export function MainShell() {
  const page = usePage();
  const s = usePageView();
  const { prefs, setPref } = usePrefs();
  const prefsRef = useRef(prefs);
  prefsRef.current = prefs;
  const searchRef = useRef<HTMLInputElement>(null);
  const search = useSearch();
  const [addMailbox, setAddMailbox] = useState(false);
  const { refresh, store } = page;

  // Start-up, once.
  useEffect(() => {
    void learnMyLanguages(() => api.sentTexts());
    refresh.onClaudeExpiry((until) =>
      toast.warning("Claude žetonas baigia galioti", {
        duration: 15000,
        description: translateFilled("Galioja iki {0}. Sukurk naują: Nustatymai → AI.", formatDate(until)),
        action: { label: "Atidaryti", onClick: () => page.openSettings("ai") },
      }),
    );
    void refresh.startup();
    const unlisten: Promise<Unlisten>[] = [
      listen("mail-changed", () => void refresh.reloadQuietly()),
      listen<string>("imap-changed", (e) => refresh.imapChanged(String(e.payload))),
      listen<{ thread?: string; reply?: boolean }>("notification-open", (e) => void refresh.notificationOpen(e.payload)),
      listen("mailto", () => void refresh.takeMailto()),
      listen<number>("open-calendar", (e) => {
        store.set({ settingsPage: { open: false }, mode: "calendar" });
        deliverOpenCalendar(Number(e.payload));
      }),
      listen("update-available", (e) => store.set((st) => ({ update: { ...st.update, info: e.payload as never } }))),
      onWindowFocus(() => refresh.windowFocused()),
    ];
    return () => {
      refresh.dispose();
      for (const u of unlisten) void u.then((f) => f());
    };
  }, [page, refresh, store]);

  useSyncSpellLanguages();
  useUpdateWatch();
  useEffect(() => setSummaryLanguage(s.settings?.summary_lang), [s.settings?.summary_lang]);

  // Timers follow the interval, the account count, the unified flag and the address.
  const unified = unifiedActive(s);
  const address = s.settings?.account_email ?? "";
  useEffect(() => {
    refresh.rebuildTimers();
  }, [refresh, prefs.syncInterval, s.accounts.length, unified, address]);

  // The unified view opening another account's thread switches to it, unless a composer is open.
  const openAccount = s.openThread?.account_id;
  useEffect(() => {
    if (unified && openAccount && openAccount !== s.active && !s.composer) void refresh.quickSwitch(openAccount).catch((e) => toast.error(errorText(e)));
  }, [unified, openAccount, s.active, s.composer, refresh]);

  // Leaving the unified view forgets the thread owners.
  const wasUnified = useRef(unified);
  useEffect(() => {
    if (wasUnified.current && !unified) refresh.leaveUnified();
    // Scheduled items, labels and folders belong to one account: the unified view shows the inbox instead.
    if (!wasUnified.current && unified && !allowedInUnified(store.get().folder)) refresh.changeFolder("inbox");
    wasUnified.current = unified;
  }, [unified, refresh, store]);

  // The AI-ready mark follows the settings page opening and closing.
  useEffect(() => {
    if (s.settings) void refresh.reloadSettings();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.settingsPage.open]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) =>
      handleMainKey(e, { page, visibleRows: search.rows, prefs: () => prefsRef.current, setPref, focusSearch: () => searchRef.current?.focus() });
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [page, search, setPref]);

  const ai = useMemo(() => ({ ready: s.aiReady, connect: () => page.openSettings("ai") }), [s.aiReady, page]);
  // Stable, so the memoised sidebar pieces keep their props.
  const signIn = useCallback(() => void googleSignIn(page), [page]);
  const showShortcuts = useCallback(() => store.set({ helpOpen: true }), [store]);
  const openAddMailbox = useCallback(() => setAddMailbox(true), []);
  const settingsHost = useSettingsHost(() => googleSignIn(page), openAddMailbox);
  const onboardingProps = useOnboardingProps((calendar) => googleSignIn(page, calendar, true), openAddMailbox);

  const paletteActions: PaletteActions = useMemo(
    () => ({
      ask: () => (ai.ready ? store.set({ askOpen: true, composer: null }) : ai.connect()),
      focus: () => store.set({ focusDialogOpen: true }),
      help: () => store.set({ helpOpen: true }),
      pickUnified: () => {
        store.set({ openThread: null, composer: null, unifiedPref: true });
        refresh.allowPeopleChoice();
        void refresh.viewChanged();
      },
      pickAccount: (id: string) => {
        store.set({ unifiedPref: false });
        if (id !== store.get().active) void refresh.switchAccount(id).catch((e) => toast.error(errorText(e)));
        else void refresh.viewChanged();
      },
    }),
    [ai, store, refresh],
  );

  const addMailboxDialog = (
    <AddMailboxDialog
      open={addMailbox}
      onClose={() => setAddMailbox(false)}
      onAdded={(email) => {
        const inMail = !store.get().onboarding && !store.get().settingsPage.open;
        toast.success(translate("Pridėta: {0}").replace("{0}", email), inMail ? { description: "Pirmas laiškų atsisiuntimas gali užtrukti minutę." } : undefined);
        // The account reset reloads the settings too, which the guide and the settings page read.
        void refresh.accountReset();
      }}
    />
  );

  // Before the guide: the guide opens the settings for what it cannot ask itself and resumes when they close.
  if (s.settingsPage.open && settingsHost)
    return (
      <AiReadyContext.Provider value={ai}>
        <Suspense fallback={null}>
          <SettingsPage {...settingsHost} />
        </Suspense>
        {addMailboxDialog}
      </AiReadyContext.Provider>
    );

  if (s.onboarding && onboardingProps)
    return (
      <AiReadyContext.Provider value={ai}>
        <Suspense fallback={null}>
          <Onboarding {...onboardingProps} />
        </Suspense>
        {addMailboxDialog}
        <FilePreview />
      </AiReadyContext.Provider>
    );

  const full = prefs.readingPane === "full";
  const calendarChrome: SidebarChrome = {
    accountMenu: (p) => <AccountMenu {...p} onAddMailbox={() => setAddMailbox(true)} />,
    bottomBar: (collapsed) => <SidebarBottomBar collapsed={collapsed} onShowShortcuts={() => store.set({ helpOpen: true })} onSignIn={signIn} />,
  };
  const sidebar = sidebarWidth(prefs.sidebarCollapsed);
  const contentOpen = Boolean(s.openThread || s.composer || s.askOpen);
  return (
    <AiReadyContext.Provider value={ai}>
      <div
        className="grid h-screen overflow-hidden bg-background text-foreground"
        style={{ gridTemplateRows: "minmax(0, 1fr)", gridTemplateColumns: full ? `${sidebar}px 1fr${s.checked.size > 0 ? " 340px" : ""}` : `${sidebar}px auto 1fr` }}
        data-layout={full ? "full" : "right"}
      >
        <Sidebar onShowShortcuts={showShortcuts} onSignIn={signIn} onAddMailbox={openAddMailbox} />
        {full ? (
          <>
            <div className="min-h-0 min-w-0">{contentOpen && !s.checked.size ? <ReadingPane /> : <ListColumn searchRef={searchRef} onSignIn={signIn} />}</div>
            {s.checked.size > 0 && (
              <div className="min-h-0 border-l border-border">
                <ReadingPane />
              </div>
            )}
          </>
        ) : (
          <>
            <ResizableList sidebar={sidebar}>
              <ListColumn searchRef={searchRef} onSignIn={signIn} />
            </ResizableList>
            <div className="min-h-0 min-w-0 border-l border-border">
              <ReadingPane />
            </div>
          </>
        )}
      </div>
      {s.mode === "calendar" && (
        <div className="fixed inset-0 z-30 bg-background">
          <Suspense fallback={null}>
            <CalendarView address={address} collapsed={prefs.sidebarCollapsed} chrome={calendarChrome} />
          </Suspense>
        </div>
      )}
      <UnreadMarks />
      <FocusDialog />
      <FocusOverlay />
      {s.digestOpen && (
        <Suspense fallback={null}>
          <DigestDialog onClose={() => store.set({ digestOpen: false })} onOpenThread={(id) => void page.api.listThreads([id]).then(([row]) => row && page.openThread(row))} />
        </Suspense>
      )}
      <Palette actions={paletteActions} />
      <ShortcutHelp />
      {addMailboxDialog}
      <PerfMeter />
      <UndoSendToasts />
      <SenderDialogHost
        onDone={(address) => {
          const open = store.get().openThread;
          if (open && sameSender(open.from_addr, address)) store.set({ openThread: null });
          void refresh.reloadQuietly();
        }}
      />
      <FilePreview />
    </AiReadyContext.Provider>
  );
}

// The tray count and the taskbar badge, apart from the shell: new counts render only this.
function UnreadMarks() {
  const s = usePageView();
  const { prefs } = usePrefs();
  // Tray count, unless a focus session owns the tray.
  const focusActive = isFocusActive(prefs.focus);
  useEffect(() => {
    if (focusActive) return;
    api.setTrayUnread(prefs.menuBarUnread ? s.inboxUnread : null, null).catch(() => undefined);
  }, [s.inboxUnread, prefs.menuBarUnread, focusActive]);

  // Taskbar badge, only inside the desktop shell.
  const badge = badgeNumber(s, prefs);
  useEffect(() => {
    if (!hasBridge()) return;
    currentWindow()
      .setOverlayIcon(badge > 0 ? drawBadge(badge) : null)
      .catch(() => undefined);
  }, [badge]);
  return null;
}

function ResizableList({ sidebar, children }: { sidebar: number; children: React.ReactNode }) {
  const { prefs, setPref } = usePrefs();
  const [dragging, setDragging] = useState<number | null>(null);
  const width = dragging ?? listWidthOf(prefs);
  const start = (e: React.PointerEvent) => {
    e.preventDefault();
    const left = e.currentTarget.parentElement!.getBoundingClientRect().left;
    const move = (ev: PointerEvent) => setDragging(clampListWidth(ev.clientX - left, window.innerWidth, sidebar));
    const up = (ev: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      document.body.style.removeProperty("user-select");
      document.body.style.removeProperty("cursor");
      setDragging(null);
      setPref("listWidthPx", clampListWidth(ev.clientX - left, window.innerWidth, sidebar));
    };
    // The pointer leaves the thin separator while it drags: the whole page keeps the cursor.
    document.body.style.userSelect = "none";
    document.body.style.cursor = "col-resize";
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  return (
    <div className="relative h-full min-h-0" style={{ width }} data-list-width={width}>
      {children}
      <div
        role="separator"
        aria-orientation="vertical"
        title="Tempk, kad pakeistum plotį (dukart spustelėjus – numatytasis)"
        onPointerDown={start}
        onDoubleClick={() => setPref("listWidthPx", 0)}
        className={cn("absolute inset-y-0 -right-1 z-10 w-2 cursor-col-resize", dragging !== null && "bg-violet-400/30")}
      />
    </div>
  );
}

// The guide passes its calendar choice and shows the failure itself (`rethrow`).
async function googleSignIn(page: ReturnType<typeof usePage>, calendar?: boolean, rethrow = false): Promise<void> {
  const { store, refresh } = page;
  store.set({ status: "Atidaryta naršyklė – prisijunk prie Google…" });
  try {
    const email = await page.api.login(calendar);
    await refresh.loadAccounts().catch(() => undefined);
    store.set({ status: `Prisijungta: ${email}` });
    if (rethrow) toast.success(`Prisijungta: ${email}`);
    await refresh.reloadSettings();
    void refresh.sync(false);
    void refresh.loadLabelsAndFolders();
  } catch (e) {
    store.set({ status: errorText(e) });
    if (rethrow) throw e;
  }
}

export { signedIn };
