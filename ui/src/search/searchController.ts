// The search state beside the page store: the field, the chips, the remote results and their excerpts.
// Remote searches are numbered so that only the newest one changes anything.
import { useSyncExternalStore } from "react";

import type { Api, ThreadRow, UnifiedThreadRow } from "../api";
import { errorText } from "../core/format";
import type { Clock } from "../mailbox/refresh/clock";
import { inboxTab } from "../mailbox/folders";
import { isImapActive, noneChecked, signedIn, unifiedActive, type PageState, type PageStore } from "../mailbox/store";
import { addPage, byNewest, folderQuery, localQuery, remoteDelay, remoteQuery, visibleRows } from "./searchQuery";
import { searchTerms } from "../body/search";

export interface SearchState {
  input: string;
  chips: string[];
  everywhere: boolean;
  results: ThreadRow[] | null;
  nextPage: string | null;
  busy: boolean;
  excerpts: Record<string, string>;
}

export interface SearchDeps {
  api: Pick<Api, "searchRemote" | "searchExcerpts">;
  store: PageStore;
  clock: Clock;
  // Sets the page's search text, which reloads the local list.
  setSearchText: (text: string) => void;
}

export const typingDelayMs = 200;
export const excerptDelayMs = 150;
export const cacheMs = 60_000;
export const excerptLimit = 150;

export function derived(page: Omit<PageState, "rows">, search: Pick<SearchState, "chips" | "everywhere">) {
  const local = localQuery(page.search, search.chips);
  const unified = unifiedActive(page);
  const folder = folderQuery({
    folder: page.folder,
    everywhere: search.everywhere,
    imap: isImapActive(page),
    labels: page.labels,
    projects: page.projects,
  });
  return { local, unified, folder, remote: unified ? "" : remoteQuery(local, folder) };
}

// The list waits for the server: a long enough query that searches remotely, with no answer yet.
export function remoteSearchPending(page: Omit<PageState, "rows">, search: Pick<SearchState, "chips" | "everywhere" | "results">): boolean {
  const { local, remote, unified } = derived(page, search);
  return [...local].length >= 2 && remote !== "" && !unified && signedIn(page) && search.results === null;
}

export function createSearch({ api, store, clock, setSearchText }: SearchDeps) {
  let state: SearchState = { input: "", chips: [], everywhere: false, results: null, nextPage: null, busy: false, excerpts: {} };
  const listeners = new Set<() => void>();
  const cache = new Map<string, { page: { items: ThreadRow[]; next_page: string | null }; at: number }>();
  let seq = 0;
  let typing: unknown = null;
  let remoteTimer: unknown = null;
  let excerptTimer: unknown = null;
  let lastTrigger = "";
  let lastExcerpts = "";
  let visible: UnifiedThreadRow[] = [];
  let visibleFrom: [UnifiedThreadRow[], ThreadRow[] | null, boolean] | null = null;

  const set = (patch: Partial<SearchState>) => {
    state = { ...state, ...patch };
    changed();
  };
  const stop = (h: unknown) => h !== null && clock.clearTimeout(h);
  // New chips or a new scope make a new search, which drops the checked rows as a new text does.
  const rescope = (patch: Partial<SearchState>) => {
    store.set({ checked: noneChecked, anchor: null });
    set(patch);
  };

  function rows(): UnifiedThreadRow[] {
    const page = store.get();
    const from: [UnifiedThreadRow[], ThreadRow[] | null, boolean] = [page.rows, state.results, state.chips.length > 0];
    if (!visibleFrom || from.some((v, i) => v !== visibleFrom![i])) {
      visibleFrom = from;
      visible = visibleRows(page.rows, state.results, state.chips.length > 0);
    }
    return visible;
  }

  async function run(next: boolean): Promise<void> {
    const page = store.get();
    const { remote, unified } = derived(page, state);
    if (remote === "" || !signedIn(page) || unified) return;
    if (next && (state.nextPage === null || state.busy)) return;
    const mine = ++seq;
    set({ busy: true });
    const key = `${page.active}|${remote}`;
    try {
      let found: { items: ThreadRow[]; next_page: string | null };
      const hit = cache.get(key);
      if (!next && hit && clock.now() - hit.at < cacheMs) found = hit.page;
      else {
        const answer = await api.searchRemote(remote, next ? state.nextPage : null);
        found = { items: answer.items, next_page: answer.next_page };
        if (!next) cache.set(key, { page: found, at: clock.now() });
      }
      if (mine !== seq) return;
      const results = next ? addPage(state.results ?? [], found.items) : byNewest(found.items);
      set({ results, nextPage: found.next_page, busy: false });
    } catch (e) {
      if (mine !== seq) return;
      store.set({ status: errorText(e) });
      set({ results: state.results ?? [], busy: false });
    }
  }

  // Any change of the remote query, the sign-in or the unified view supersedes what runs.
  function trigger(): void {
    const page = store.get();
    const { local, remote, unified } = derived(page, state);
    const key = `${remote}|${signedIn(page)}|${unified}`;
    if (key === lastTrigger) return;
    lastTrigger = key;
    ++seq;
    stop(remoteTimer);
    remoteTimer = null;
    if (state.results !== null || state.nextPage !== null || state.busy) set({ results: null, nextPage: null, busy: false });
    const delay = remoteDelay(local);
    if (delay === null || remote === "" || unified) return;
    remoteTimer = clock.setTimeout(() => {
      remoteTimer = null;
      void run(false);
    }, delay);
  }

  function excerpts(): void {
    const terms = searchTerms(store.get().search);
    const ids = rows()
      .slice(0, excerptLimit)
      .map((r) => r.thread_id);
    const key = `${terms.join("\u0000")}|${ids.join(",")}`;
    if (key === lastExcerpts) return;
    lastExcerpts = key;
    stop(excerptTimer);
    excerptTimer = null;
    if (terms.length === 0 || ids.length === 0) {
      if (Object.keys(state.excerpts).length > 0) set({ excerpts: {} });
      return;
    }
    excerptTimer = clock.setTimeout(() => {
      excerptTimer = null;
      api.searchExcerpts(ids, terms).then(
        (found) => {
          if (key === lastExcerpts) set({ excerpts: found });
        },
        () => undefined,
      );
    }, excerptDelayMs);
  }

  let lastSearch = store.get().search;
  let lastFolder = store.get().folder;
  // A folder change ends the whole search, a chips-only one too; the inbox's tabs keep it.
  function followPage(): void {
    const { search: text, folder } = store.get();
    const left = folder !== lastFolder && !(inboxTab(folder) && inboxTab(lastFolder));
    const emptied = text === "" && lastSearch !== "" && typing === null && state.input.trim() !== "";
    lastSearch = text;
    lastFolder = folder;
    if (!left && !emptied) return;
    if (left) {
      stop(typing);
      typing = null;
    }
    if (state.input !== "" || state.chips.length > 0 || state.everywhere) state = { ...state, input: "", chips: [], everywhere: false };
  }

  let inChange = false;
  function changed(): void {
    followPage();
    for (const l of [...listeners]) l();
    if (inChange) return;
    inChange = true;
    try {
      trigger();
      excerpts();
    } finally {
      inChange = false;
    }
  }
  const unsubscribe = store.subscribe(changed);

  function applyText(text: string): void {
    stop(typing);
    typing = null;
    lastSearch = text;
    setSearchText(text);
  }

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    rows,
    setInput(text: string) {
      set({ input: text });
      stop(typing);
      if (text.trim() === "") applyText(text);
      else
        typing = clock.setTimeout(() => {
          typing = null;
          applyText(text);
        }, typingDelayMs);
    },
    // Enter: apply a changed text at once, else search the server again (the cache may answer).
    enter() {
      if (state.input !== store.get().search) applyText(state.input);
      else {
        ++seq;
        stop(remoteTimer);
        void run(false);
      }
    },
    clear() {
      stop(typing);
      typing = null;
      set({ input: "", chips: [], everywhere: false, results: null, nextPage: null });
      setSearchText("");
    },
    setChips(chips: string[]) {
      rescope({ chips });
    },
    setEverywhere(everywhere: boolean) {
      rescope({ everywhere });
    },
    // The advanced form: its words take effect without the typing delay.
    apply(words: string, chips: string[], everywhere: boolean) {
      rescope({ input: words, chips, everywhere });
      applyText(words);
    },
    // Changes made to threads reach the remote results as they reach the list.
    mapResults(map: (rows: ThreadRow[]) => ThreadRow[]) {
      if (state.results) set({ results: map(state.results) });
    },
    nextPage: () => run(true),
    dispose() {
      unsubscribe();
      stop(typing);
      stop(remoteTimer);
      stop(excerptTimer);
    },
  };
}

export type Search = ReturnType<typeof createSearch>;

const searches = new WeakMap<PageStore, Search>();

// One search per page store, made on first use.
export function searchOf(deps: SearchDeps): Search {
  let search = searches.get(deps.store);
  if (!search) {
    search = createSearch(deps);
    searches.set(deps.store, search);
  }
  return search;
}

export function useSearchState(search: Search): SearchState {
  return useSyncExternalStore(search.subscribe, search.get, search.get);
}
