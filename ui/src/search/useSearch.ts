import { usePage } from "../main/page";
import { searchOf, type Search } from "./searchController";

// The page's search, made on first use.
export function useSearch(): Search {
  const page = usePage();
  return searchOf({ api: page.api, store: page.store, clock: page.clock, setSearchText: (text) => page.refresh.setSearch(text) });
}
