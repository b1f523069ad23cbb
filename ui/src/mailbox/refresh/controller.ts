// Keeps the main window's lists and counts fresh: start-up, reloads, syncs, timers, the core's events,
// the account reset and the quick account switch. A plain module over the page store.
import type { AccountView, Api, CountsView, SettingsView, UnifiedThreadRow } from "../../api";
import { threadAccounts } from "../../api";
import { isLoginFailure } from "../../core/failures";
import { isGmailLimit, errorText } from "../../core/format";
import { readStorage, removeStorage, type Prefs } from "../../core/prefs";
import { noteSortingFailure } from "../../core/sortingFailure";
import { allowedInUnified, inboxTab, type FolderKey } from "../folders";
import {
  listsUnified,
  noneChecked,
  reopenSectionKey,
  scopeOf,
  signedIn,
  unifiedAccounts,
  unifiedActive,
  type ComposerInit,
  type PageState,
  type PageStore,
} from "../store";
import { createBatcher } from "./batcher";
import type { Clock } from "./clock";
import { createGate } from "./gate";
import { parseMailto } from "./mailto";

export interface RefreshDeps {
  api: Api;
  store: PageStore;
  clock: Clock;
  prefs: () => Prefs;
  formatTime: (t: number) => string;
  // The contacts cache of the composer, dropped on every account change.
  resetContacts?: () => void;
  announceLanguage?: () => Promise<unknown>;
  // Tests choose which first-start views exist.
  firstRunViews?: readonly FirstRunView[];
}

export type FirstRunView = "settings" | "onboarding";
// The views a first start may open in place of the mail. Each joins once it is more than a
// placeholder: an empty window is worse for a new user than the inbox.
export const firstRunViews: readonly FirstRunView[] = ["settings", "onboarding"];

export const pageSize = 20;
// How long after its press a folder's early answers still serve the click's reload.
const pressHoldMs = 1000;

interface Asked {
  listed: Promise<UnifiedThreadRow[]>;
  counts: Promise<CountsView | null> | null;
}

// A change of folder clears the search text; the inbox's tabs share it.
const searchAfter = (s: PageState, folder: FolderKey) => (inboxTab(folder) && inboxTab(s.folder) ? s.search : "");

function sameCounts(a: Record<string, number>, b: Record<string, number>): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]));
}

let assignmentFlag = false;
// Whether a folder assignment runs; the folder dialog polls it.
export const assignmentRunning = () => assignmentFlag;
export const setAssignmentRunning = (on: boolean) => {
  assignmentFlag = on;
};

const ignore = () => undefined;

export function aiReadyOf(settings: SettingsView | null, cli: { claude: boolean; codex: boolean }): boolean {
  if (!settings) return true;
  switch (settings.ai_provider) {
    case "api":
      return settings.has_anthropic_key;
    case "openai":
      return settings.has_openai_key;
    case "gemini":
      return settings.has_gemini_key;
    case "custom":
      return settings.custom_base_url !== "";
    case "claude_code":
      return cli.claude;
    case "codex":
      return cli.codex;
    default:
      return true;
  }
}

// The settings a first start needs before mail can show: a usable AI provider, and a Google client
// unless a mailbox of another kind is there (only a Gmail sign-in needs the client).
export function needsSetup(s: SettingsView, accounts: readonly AccountView[]): boolean {
  const google = s.google_client_id !== "" || s.builtin_google || accounts.some((a) => a.kind === "imap");
  const cli = s.ai_provider === "claude_code" || s.ai_provider === "codex";
  return !google || (!cli && !aiReadyOf(s, { claude: true, codex: true }));
}

export function createRefresh(deps: RefreshDeps) {
  const { api, store, clock, firstRunViews: views = firstRunViews } = deps;
  const get = store.get;
  const set = store.set;
  const rowCache = new Map<string, UnifiedThreadRow[]>();
  let reloadSeq = 0;
  const syncGate = createGate();
  const categorizeGate = createGate();
  const othersGate = createGate();
  const othersPassGate = createGate();
  let othersFirst = true;
  let peopleChoice = true;
  let quickSeq = 0;
  const cli = { claude: true, codex: true };

  const cacheKey = (s: PageState) => `${scopeOf(s)}|${s.folder}`;

  const askCounts = (s: PageState = get()) => (unifiedActive(s) ? api.countsUnified() : api.counts());

  // Counts equal to the shown ones keep the shown object, so a reload that changes no count renders no count.
  function countsPatch(counts: CountsView): Pick<PageState, "inboxUnread" | "folderCounts"> {
    const shown = get().folderCounts;
    return { inboxUnread: counts.inbox_unread, folderCounts: sameCounts(shown, counts.folders) ? shown : counts.folders };
  }

  function showCounts(counts: CountsView): void {
    set(countsPatch(counts));
    choosePeopleTab();
  }

  async function reloadCounts(): Promise<void> {
    showCounts(await askCounts());
  }

  // The people tab once per start and reset, the first time the counts know it.
  function choosePeopleTab(): void {
    const s = get();
    if (!peopleChoice || !("tab:people" in s.folderCounts)) return;
    peopleChoice = false;
    if (s.folder === "inbox" && peopleTabAvailable()) changeFolder("cat:people", { keepThread: true });
  }

  function peopleTabAvailable(): boolean {
    return !deps.prefs().hiddenTabs.includes("people") && (get().folderCounts["tab:people"] ?? 0) > 0;
  }

  async function reloadList(): Promise<void> {
    const seq = ++reloadSeq;
    const s = get();
    const early = takePressed(s);
    if (s.folder === "scheduled") {
      await reloadCounts().catch(ignore);
      const items = await api.listScheduled();
      if (seq === reloadSeq) set({ scheduled: items.filter((i) => i.kind !== "undo_send"), rows: [] });
      return;
    }
    // Both are asked at once and the rows never wait for the counts. The counts are shown after the
    // rows: they often answer first, and their render then held up the rows.
    const { listed, counts } = early ?? ask(s);
    try {
      const rows = await listed;
      if (seq !== reloadSeq) return;
      set({ rows });
      if (s.search === "") rowCache.set(cacheKey(s), rows);
    } finally {
      const answer = await counts;
      if (answer) showCounts(answer);
    }
  }

  // The rows and counts a reload of this view asks for, both at once.
  function ask(s: PageState): Asked {
    const listed = listsUnified(s) ? api.listUnified(s.folder, s.search) : api.listMessages(s.folder, s.search);
    const counts = s.search === "" ? askCounts(s).catch(() => null) : null;
    return { listed, counts };
  }

  // A press on a folder asks at once what the reload after its click will: the click comes only when
  // the button is released. The next reload takes the answers if it is for that view and comes soon
  // enough; any other reload drops them.
  let pressed: (Asked & { view: string; at: number }) | null = null;
  const viewOf = (s: PageState) => `${cacheKey(s)}|${s.search}`;

  function pressFolder(folder: FolderKey): void {
    const s = get();
    if (s.folder === folder || folder === "scheduled") return;
    const next: PageState = { ...s, folder, search: searchAfter(s, folder) };
    const asked = ask(next);
    // Answers nobody takes must not count as unhandled.
    asked.listed.catch(ignore);
    pressed = { ...asked, view: viewOf(next), at: clock.now() };
  }

  function takePressed(s: PageState): Asked | null {
    const taken = pressed;
    pressed = null;
    return taken && taken.view === viewOf(s) && clock.now() - taken.at <= pressHoldMs ? taken : null;
  }

  const reloadQuietly = () => reloadList().catch(ignore);

  async function fillSum(folder: FolderKey, before: number | null): Promise<number> {
    const s = get();
    if (listsUnified(s)) {
      const answers = await Promise.all(
        unifiedAccounts(s.accounts).map((a) => api.fillFolder(folder, before, a.id).catch(() => 0)),
      );
      return answers.reduce((a, b) => a + b, 0);
    }
    return api.fillFolder(folder, before).catch(() => 0);
  }

  // After a change of folder, search or unified flag: cached rows at once, then the real ones.
  async function viewChanged(): Promise<void> {
    const s = get();
    set({ endReached: false });
    const cached = s.search === "" ? rowCache.get(cacheKey(s)) : undefined;
    if (cached) set({ rows: cached });
    try {
      await reloadList();
    } catch (e) {
      set({ status: errorText(e) });
    }
    const now = get();
    if (signedIn(now) && now.folder !== "inbox" && now.folder !== "unread" && now.search === "") {
      if (unifiedActive(now) && !allowedInUnified(now.folder)) return;
      if ((await fillSum(now.folder, null)) > 0) await reloadQuietly();
    }
  }

  function changeFolder(folder: FolderKey, { keepThread = false } = {}): void {
    const s = get();
    if (s.folder === folder) return;
    set({ folder, checked: noneChecked, anchor: null, search: searchAfter(s, folder), ...(keepThread ? {} : { openThread: null }) });
    void viewChanged();
  }

  function setSearch(search: string): void {
    if (get().search === search) return;
    set({ search, checked: noneChecked, anchor: null });
    void viewChanged();
  }

  async function loadOlder(): Promise<void> {
    const s = get();
    if (s.loadingOlder || s.endReached || s.rows.length === 0 || s.search !== "") return;
    if (s.folder === "scheduled" || s.folder === "snoozed") return;
    set({ loadingOlder: true });
    try {
      const cursor = s.rows[s.rows.length - 1].internal_date;
      const list = () =>
        listsUnified(s) ? api.listUnified(s.folder, s.search, cursor) : api.listMessages(s.folder, s.search, cursor);
      let page = await list();
      if (page.length < pageSize && signedIn(s) && (await fillSum(s.folder, cursor)) > 0) page = await list();
      const now = get();
      if (viewOf(now) !== viewOf(s)) return;
      if (page.length === 0) set({ endReached: true });
      const shown = new Set(now.rows.map((r) => r.thread_id));
      const fresh = page.filter((r) => !shown.has(r.thread_id));
      if (fresh.length > 0) set({ rows: [...now.rows, ...fresh] });
    } catch (e) {
      set({ status: errorText(e) });
    } finally {
      set({ loadingOlder: false });
    }
  }

  async function reloadSettings(): Promise<SettingsView | null> {
    try {
      const settings = await api.getSettings();
      set({ settings });
      askCliStatus(settings);
      return settings;
    } catch {
      return null;
    }
  }

  function askCliStatus(settings: SettingsView): void {
    const update = () => set({ aiReady: aiReadyOf(get().settings, cli) });
    update();
    if (settings.ai_provider === "claude_code")
      api.claudeCodeStatus().then((ok) => (cli.claude = ok), () => (cli.claude = false)).then(update);
    if (settings.ai_provider === "codex")
      api.codexStatus().then((ok) => (cli.codex = ok), () => (cli.codex = false)).then(update);
  }

  async function loadAccounts(): Promise<void> {
    const before = get();
    const { active, accounts } = await api.listAccounts();
    set({ active, accounts });
    if (active !== before.active || accounts.length !== before.accounts.length) void loadAccountUnread();
    const now = get();
    if (unifiedActive(now) && !allowedInUnified(now.folder)) changeFolder("inbox");
  }

  async function loadAccountUnread(): Promise<void> {
    if (get().accounts.length < 2) return;
    try {
      set({ accountUnread: await api.accountsUnread() });
    } catch {
      // A background count: the next change asks again.
    }
  }

  async function loadProjects(): Promise<void> {
    try {
      set({ projects: await api.listProjects() });
    } catch {
      set({ projects: [] });
    }
  }

  async function loadLabelsAndFolders(): Promise<void> {
    try {
      set({ labels: await api.labels() });
    } catch {
      // Labels stay as they were.
    }
    await loadProjects();
  }

  async function categorize(): Promise<void> {
    await categorizeGate.run(async () => {
      const settings = await api.getSettings().catch(() => null);
      if (!settings || settings.auto_categorize === false) return;
      const sorted = await api.categorizeInbox().catch((e: unknown) => {
        noteSortingFailure(errorText(e));
        return 0;
      });
      if (sorted > 0) await reloadQuietly();
    });
  }

  async function assignFolders(limit: number): Promise<number> {
    if (assignmentFlag) return 0;
    assignmentFlag = true;
    try {
      const n = await api.assignProjects(limit).catch(() => 0);
      if (n > 0) {
        await reloadQuietly();
        await loadProjects();
      }
      return n;
    } finally {
      assignmentFlag = false;
    }
  }

  function sync(silent: boolean): Promise<void> {
    return syncGate
      .run(async () => {
        set({ syncing: true, ...(silent ? {} : { status: "Sinchronizuojama…" }) });
        if (!silent && unifiedActive(get())) void syncOthers();
        try {
          const result = await api.sync();
          const open = get().openThread;
          if (open && result.new_mail.some((m) => m.thread_id === open.thread_id))
            set((s) => ({ readerVersion: s.readerVersion + 1 }));
          if (result.changed > 0 || !silent) await reloadQuietly();
          if (result.changed > 0 || result.full) {
            if ((await api.rulesApply().catch(() => 0)) > 0) await reloadQuietly();
            await categorize();
            if (get().projects.length > 0) await assignFolders(40);
          }
          if (!silent || result.changed > 0) {
            const time = deps.formatTime(clock.now());
            set({
              status:
                result.new_mail.length > 0
                  ? `${result.new_mail.length} nauji laiškai · ${time}`
                  : `Atnaujinta ${time}`,
            });
          }
        } catch (e) {
          if (!silent || isGmailLimit(e) || isLoginFailure(errorText(e))) set({ status: errorText(e) });
          // The stored mail still shows when the mailbox cannot be reached (offline, signed out).
          if (!silent) await reloadQuietly();
        } finally {
          set({ syncing: false });
        }
      })
      .then(ignore);
  }

  function syncOthers(): Promise<void> {
    return othersGate
      .run(async () => {
        if (get().accounts.length < 2) return;
        const changed = await api.syncOthers().catch(() => 0);
        await loadAccountUnread();
        if (!unifiedActive(get())) return;
        let sum = 0;
        if ((othersFirst || changed > 0) && !othersPassGate.running) {
          othersFirst = false;
          await othersPassGate.run(async () => {
            const settings = await api.getSettings().catch(() => null);
            const s = get();
            const others = unifiedAccounts(s.accounts).filter((a) => a.id !== s.active);
            const answers = await Promise.all(
              others.map(async (a) => {
                const rules = await api.rulesApply(false, a.id).catch(() => 0);
                const cats = settings?.auto_categorize ? await api.categorizeInbox(a.id).catch(() => 0) : 0;
                return rules + cats;
              }),
            );
            sum = answers.reduce((a, b) => a + b, 0);
          });
        }
        if (changed > 0 || sum > 0) await reloadQuietly();
      })
      .then(ignore);
  }

  // Timers of the active account and of the other accounts; rebuilt whenever what they depend on changes.
  let timers: unknown[] = [];
  let intervals: unknown[] = [];
  function clearTimers(): void {
    for (const t of timers) clock.clearTimeout(t);
    for (const t of intervals) clock.clearInterval(t);
    timers = [];
    intervals = [];
  }

  function rebuildTimers(): void {
    clearTimers();
    const s = get();
    const interval = deps.prefs().syncInterval;
    if (signedIn(s) && interval > 0) intervals.push(clock.setInterval(() => void sync(true), interval * 1000));
    if (s.accounts.length >= 2) {
      const unified = unifiedActive(s);
      const every = unified ? (interval === 0 ? 120 : Math.max(interval, 60)) : 120;
      timers.push(
        clock.setTimeout(
          () => {
            void syncOthers();
            intervals.push(clock.setInterval(() => void syncOthers(), every * 1000));
          },
          unified ? 3000 : 15000,
        ),
      );
    }
  }

  function windowFocused(): void {
    const s = get();
    if (signedIn(s) && deps.prefs().syncInterval > 0) void sync(true);
    if (unifiedActive(s) && s.accounts.length >= 2) void syncOthers();
  }

  const imapBatch = createBatcher(clock, 800, (ids) => {
    const active = get().active;
    if (ids.has(active)) void sync(true);
    if ([...ids].some((id) => id !== active)) void syncOthers();
  });

  function openComposer(init: ComposerInit): void {
    set({ composer: init, askOpen: false });
  }

  async function takeMailto(): Promise<void> {
    const links = await api.takeMailto().catch(() => [] as string[]);
    for (const link of links) {
      const values = parseMailto(link);
      if (values) openComposer({ ...values, draftKey: `mailto:${clock.now()}` });
    }
  }

  async function notificationOpen(payload: { thread?: string; reply?: boolean }): Promise<void> {
    const id = payload?.thread;
    if (!id) return;
    set({ composer: null, askOpen: false, fromAsk: false });
    const row = get().rows.find((r) => r.thread_id === id) ?? (await api.listThreads([id]).catch(() => []))[0];
    if (!row) return;
    set({ openThread: row, initialCmd: payload.reply ? { thread: id, cmd: "reply", at: clock.now() } : get().initialCmd });
  }

  async function startup(): Promise<void> {
    await (deps.announceLanguage?.() ?? Promise.resolve()).catch(ignore);
    // The accounts with the settings: whether the settings page is needed depends on the mailboxes.
    const [settings] = await Promise.all([reloadSettings(), loadAccounts().catch(ignore)]);
    if (settings) {
      // The stored preferences, not the page's copy: that may not have loaded yet.
      const stored = await api.getPrefs().catch(() => null);
      const onboarded = deps.prefs().onboarded || (stored as { onboarded?: unknown } | null)?.onboarded === true;
      const firstStart = readOnboardingStep() !== null || (!onboarded && settings.account_email === "");
      // The guide asks for what is missing itself; the settings page waits until it ends.
      const reopen = readStorage(reopenSectionKey);
      removeStorage(reopenSectionKey);
      if (views.includes("onboarding") && firstStart) set({ onboarding: true });
      else if (reopen && views.includes("settings")) set({ settingsPage: { open: true, section: reopen } });
      else openSetupIfNeeded();
    }
    await loadProjects();
    if (signedIn(get())) {
      void sync(false);
      void loadLabelsAndFolders();
    }
    void takeMailto();
    void checkUpdate();
    if (settings?.ai_provider === "claude_code") void claudeToken();
  }

  function openSetupIfNeeded(): void {
    const s = get();
    if (views.includes("settings") && s.settings && needsSetup(s.settings, s.accounts)) set({ settingsPage: { open: true } });
  }

  function finishOnboarding(): void {
    set({ onboarding: false });
    openSetupIfNeeded();
  }

  let onClaudeExpiry: ((until: number) => void) | null = null;
  async function claudeToken(): Promise<void> {
    const at = await api.claudeTokenStatus().catch(() => null);
    if (typeof at !== "number") return;
    const until = at + 365 * 86400000;
    if (clock.now() >= until - 30 * 86400000) onClaudeExpiry?.(until);
  }

  async function checkUpdate(): Promise<void> {
    set((s) => ({ update: { ...s.update, checking: true } }));
    try {
      const info = await api.checkUpdate();
      set((s) => ({ update: { ...s.update, info } }));
    } catch {
      // Until the update command answers, the page shows no update card.
    } finally {
      set((s) => ({ update: { ...s.update, checking: false } }));
    }
  }

  async function accountReset({ forUnified = true } = {}): Promise<void> {
    peopleChoice = true;
    pressed = null;
    if (!forUnified) set({ unifiedPref: false });
    set({
      openThread: null,
      composer: null,
      search: "",
      labels: [],
      rows: [],
      folder: "inbox",
      folderCounts: {},
      inboxUnread: 0,
      checked: noneChecked,
      anchor: null,
    });
    await Promise.all([loadAccounts().catch(ignore), loadProjects()]);
    await (deps.announceLanguage?.() ?? Promise.resolve()).catch(ignore);
    await reloadSettings();
    const unified = forUnified && unifiedActive(get());
    const seq = ++reloadSeq;
    // The list first, as in a reload.
    await Promise.all([
      (unified ? api.listUnified("inbox", "") : api.listMessages("inbox", ""))
        .then((rows) => seq === reloadSeq && set({ rows }))
        .catch(ignore),
      (unified ? api.countsUnified() : api.counts()).then((c) => set(countsPatch(c))).catch(ignore),
    ]);
    if (signedIn(get())) {
      void loadLabelsAndFolders();
      void sync(false);
      void api
        .rulesApply()
        .then((n) => (n > 0 ? reloadQuietly() : undefined))
        .catch(ignore)
        .then(categorize);
    }
  }

  async function switchAccount(id: string): Promise<boolean> {
    if (id === get().active) return true;
    await api.switchAccount(id);
    deps.resetContacts?.();
    await accountReset({ forUnified: false });
    return true;
  }

  // The unified view opening another account's thread: the newest call wins, after 40 ms.
  async function quickSwitch(id: string): Promise<void> {
    const seq = ++quickSeq;
    set({ switching: true });
    await new Promise((resolve) => clock.setTimeout(() => resolve(null), 40));
    if (seq !== quickSeq) return;
    try {
      await api.switchAccount(id);
      deps.resetContacts?.();
      const [list, settings] = await Promise.all([api.listAccounts(), api.getSettings()]);
      if (seq !== quickSeq) return;
      set({ labels: [], active: list.active, accounts: list.accounts, settings });
      void loadLabelsAndFolders();
    } finally {
      if (seq === quickSeq) set({ switching: false });
    }
  }

  function leaveUnified(): void {
    threadAccounts.clear();
  }

  function dispose(): void {
    clearTimers();
    imapBatch.cancel();
  }

  return {
    rowCache,
    reloadList,
    reloadQuietly,
    reloadCounts,
    changeFolder,
    pressFolder,
    setSearch,
    viewChanged,
    loadOlder,
    reloadSettings,
    loadAccounts,
    loadAccountUnread,
    loadProjects,
    loadLabelsAndFolders,
    sync,
    syncOthers,
    rebuildTimers,
    windowFocused,
    imapChanged: (id: string) => imapBatch.add(id),
    takeMailto,
    notificationOpen,
    openComposer,
    startup,
    finishOnboarding,
    accountReset,
    switchAccount,
    quickSwitch,
    leaveUnified,
    peopleTabAvailable,
    assignFolders,
    categorize,
    onClaudeExpiry: (f: (until: number) => void) => (onClaudeExpiry = f),
    allowPeopleChoice: () => (peopleChoice = true),
    dispose,
  };
}

export type Refresh = ReturnType<typeof createRefresh>;

const readOnboardingStep = () => readStorage("bq-onboarding-step");
