import { useMemo, useSyncExternalStore } from "react";

import { usePage } from "../mailbox/page";
import { searchOf, type Search } from "./searchController";
import { highlightPattern, searchTerms } from "../body/search";

// The page's search, made on first use.
export function useSearch(): Search {
  const page = usePage();
  return searchOf({ api: page.api, store: page.store, clock: page.clock, setSearchText: (text) => page.refresh.setSearch(text) });
}

// Whether rows found on the server show in the list; the sidebar then marks no row as current.
export function useRemoteShown(): boolean {
  const search = useSearch();
  return useSyncExternalStore(search.subscribe, () => (search.get().results?.length ?? 0) > 0);
}

// The marks of the current search, for the list and the reader; none without terms.
export function useSearchHighlight(): RegExp | null {
  const page = usePage();
  const text = useSyncExternalStore(page.store.subscribe, () => page.store.get().search);
  return useMemo(() => highlightPattern(searchTerms(text)), [text]);
}
