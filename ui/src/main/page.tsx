// The main window's page object: the store, the refresh controller and the action runner, behind one context.
import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";

import { api as realApi, type Api, type UnifiedThreadRow } from "../api";
import { formatTime } from "../core/format";
import { announceUiLanguage } from "../core/i18n";
import type { Prefs } from "../core/prefs";
import { toast } from "../core/toast";
import { resetContacts } from "../core/contacts";
import { createRunner, type Runner, type Toaster } from "./actions/runner";
import type { FolderKey } from "./folders";
import { realClock, type Clock } from "./refresh/clock";
import { createRefresh, type Refresh } from "./refresh/controller";
import { createPageStore, type ComposerInit, type PageState, type PageStore } from "./store";

export interface Page {
  api: Api;
  store: PageStore;
  refresh: Refresh;
  runner: Runner;
  clock: Clock;
  reloadList(): Promise<void>;
  openThread(row: UnifiedThreadRow | null, options?: { fromAsk?: boolean }): void;
  openComposer(init: ComposerInit): void;
  // Going to a folder from the sidebar or the palette; the "full" layout shows the list again.
  goToFolder(folder: FolderKey): void;
  openSettings(section?: string): void;
  closeSettings(): void;
}

export interface PageOptions {
  api?: Api;
  clock?: Clock;
  prefs: () => Prefs;
  toaster?: Toaster;
}

export function createPage({ api = realApi, clock = realClock, prefs, toaster = toast }: PageOptions): Page {
  const store = createPageStore();
  const refresh = createRefresh({
    api,
    store,
    clock,
    prefs,
    formatTime,
    resetContacts,
    announceLanguage: () => announceUiLanguage(),
  });
  const runner = createRunner({ api, store, refresh, toast: toaster });
  return {
    api,
    store,
    refresh,
    runner,
    clock,
    reloadList: () => refresh.reloadList(),
    openThread: (row, { fromAsk = false } = {}) =>
      store.set({ openThread: row, fromAsk, composer: null, askOpen: false }),
    openComposer: (init) => refresh.openComposer(init),
    goToFolder: (folder) => {
      if (prefs().readingPane === "full") store.set({ openThread: null, composer: null, askOpen: false });
      refresh.changeFolder(folder);
    },
    openSettings: (section) => store.set({ mode: "mail", settingsPage: { open: true, section } }),
    closeSettings: () => store.set({ settingsPage: { open: false } }),
  };
}

const PageContext = createContext<Page | null>(null);

export function PageStoreProvider({ page, children }: { page: Page; children: ReactNode }) {
  return <PageContext.Provider value={page}>{children}</PageContext.Provider>;
}

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error("usePage outside PageStoreProvider");
  return page;
}

// The whole page state; every dispatch renders the subscribers again.
export function usePageStore(): PageState {
  const { store } = usePage();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

export type PageView = Omit<PageState, "rows">;

// The page state for views that never show the rows: an older page or a changed row renders nothing there.
export function usePageView(): PageView {
  const { store } = usePage();
  const last = useRef<{ state: PageState; view: PageView } | null>(null);
  const view = () => {
    const state = store.get();
    const seen = last.current;
    if (seen && (seen.state === state || sameBesideRows(seen.state, state))) return seen.view;
    last.current = { state, view: state };
    return state;
  };
  return useSyncExternalStore(store.subscribe, view, view);
}

function sameBesideRows(a: PageState, b: PageState): boolean {
  for (const key in b) if (key !== "rows" && !Object.is(a[key as keyof PageState], b[key as keyof PageState])) return false;
  return true;
}
