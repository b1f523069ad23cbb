import { useMemo, useSyncExternalStore } from "react";

import { usePage } from "../main/page";
import { searchOf, type Search } from "./searchController";
import { highlightPattern, searchTerms } from "../body/search";

// The page's search, made on first use.
export function useSearch(): Search {
  const page = usePage();
  return searchOf({ api: page.api, store: page.store, clock: page.clock, setSearchText: (text) => page.refresh.setSearch(text) });
}

// The marks of the current search, for the list and the reader; none without terms.
export function useSearchHighlight(): RegExp | null {
  const page = usePage();
  const text = useSyncExternalStore(page.store.subscribe, () => page.store.get().search);
  return useMemo(() => highlightPattern(searchTerms(text)), [text]);
}
