// The main window's page object as its views see it, behind one context; main/page.ts puts it together.
import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode } from "react";

import type { Api, UnifiedThreadRow } from "../api";
import type { Runner } from "./actions/runner";
import type { FolderKey } from "./folders";
import type { Clock } from "./refresh/clock";
import type { Refresh } from "./refresh/controller";
import type { ComposerInit, PageState, PageStore } from "./store";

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
  openSettings(section?: string, field?: string): void;
  closeSettings(): void;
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

// The page state for one view, which renders again only when a field it has read changes: the list
// does not render when the counts arrive, nor the sidebar when a page of rows does. A field counts as
// read from its first read on; one first read outside a render (in a handler) comes from the store as
// it is then, so a handler never sees a field older than the store. The rows always count: views that
// show them also read them through the search (`search.rows()`), which the state cannot see.
export function usePageStore(): PageState {
  return useTrackedState(withRows);
}

export type PageView = Omit<PageState, "rows">;

// The page state for views that never show the rows: a page of rows renders nothing there.
export function usePageView(): PageView {
  return useTrackedState(noFields);
}

// The page state for a view that reads the rows only at times (the palette while it is open): the rows
// count from their first read on, like any other field.
export function usePageFields(): PageState {
  return useTrackedState(noFields);
}

// One value picked from the page state, for a view that renders only when that value changes (compared
// with Object.is, so the pick answers a plain value or an object the state keeps).
export function usePageValue<T>(pick: (s: PageState) => T): T {
  const { store } = usePage();
  const read = () => pick(store.get());
  return useSyncExternalStore(store.subscribe, read, read);
}

const withRows: readonly (keyof PageState)[] = ["rows"];
const noFields: readonly (keyof PageState)[] = [];

function useTrackedState(always: readonly (keyof PageState)[]): PageState {
  const { store } = usePage();
  const last = useRef<Tracked | null>(null);
  const snapshot = () => {
    const state = store.get();
    const seen = last.current;
    if (seen && (seen.state === state || sameIn(seen.read, seen.state, state))) return seen.view;
    const read = seen?.read ?? new Set(always);
    last.current = { state, read, view: trackedView(state, read, store) };
    return last.current.view;
  };
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}

interface Tracked {
  state: PageState;
  read: Set<keyof PageState>;
  view: PageState;
}

function trackedView(state: PageState, read: Set<keyof PageState>, store: PageStore): PageState {
  return new Proxy(state, {
    get(target, key, receiver) {
      if (typeof key !== "string" || !(key in target)) return Reflect.get(target, key, receiver);
      const field = key as keyof PageState;
      if (read.has(field)) return target[field];
      read.add(field);
      return store.get()[field];
    },
  });
}

function sameIn(read: Set<keyof PageState>, a: PageState, b: PageState): boolean {
  for (const key of read) if (!Object.is(a[key], b[key])) return false;
  return true;
}
