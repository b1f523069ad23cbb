import { FileText, Loader2, RefreshCw } from "lucide-react";
import { memo, type Ref } from "react";

import { Button, cn, Tip } from "../core/components";
import { asksToSignInAgain } from "../core/failures";
import { startDragging } from "../core/dragRegion";
import { CategoryTabs } from "./list/CategoryTabs";
import { ThreadList } from "./list/ThreadList";
import { usePage, usePageValue, usePageView } from "../mailbox/page";
import { LoginCodes } from "./loginCodes/LoginCodes";
import { ScheduledView } from "./scheduled/ScheduledView";
import { listTitle, signedIn } from "../mailbox/store";
import { remoteSearchPending, useSearchState } from "../search/searchController";
import { SearchArea } from "../search/SearchArea";
import { SearchingNote } from "../search/SearchingNote";
import { useSearch } from "../search/useSearch";

// Of the rows the column reads only whether there are any, so a page of rows does not build its header
// and search area again.
export function ListColumn({ searchRef, onSignIn }: { searchRef: Ref<HTMLInputElement>; onSignIn: () => void }) {
  const s = usePageView();
  const raw = s.folder.startsWith("project:") || s.folder.startsWith("label:");
  const search = useSearch();
  const searchResults = useSearchState(search).results;
  const empty = usePageValue((state) => state.rows.length === 0);
  const searching = remoteSearchPending(s, search.get()) && empty;
  return (
    <section className="flex h-full min-h-0 min-w-0 flex-col bg-background" data-list-column>
      <header onMouseDown={startDragging} className="flex items-center gap-2 border-b border-slate-200 px-3 py-2 dark:border-slate-800">
        <h1 className="min-w-0 flex-1 truncate text-base font-semibold" data-raw={raw || undefined} data-list-title>
          {searchResults !== null ? "Paieška" : listTitle(s)}
        </h1>
        <ListTools />
      </header>
      <SearchArea inputRef={searchRef} />
      <CategoryTabs />
      {s.folder === "inbox" && <InboxLoginCodes />}
      {s.folder === "scheduled" ? <ScheduledView items={s.scheduled} /> : searching ? <SearchingNote /> : <ThreadList />}
      <footer className="flex items-center gap-2 border-t border-slate-200 px-3 py-1.5 text-xs text-muted-foreground dark:border-slate-800">
        {s.syncing && <Loader2 className="size-3 animate-spin" />}
        <span className="min-w-0 flex-1 truncate" title={s.status} data-status-line>
          {s.status}
        </span>
        {asksToSignInAgain(s.status) && (
          <Button size="sm" variant="link" onClick={onSignIn}>
            Prisijungti iš naujo
          </Button>
        )}
      </footer>
    </section>
  );
}

// The sign-in codes look again when the inbox's newest row or its length changes.
function InboxLoginCodes() {
  const newest = usePageValue((s) => `${s.rows.length}|${s.rows[0]?.thread_id ?? ""}`);
  const shown = usePageValue((s) => s.search === "" && s.rows.length > 0);
  return <LoginCodes refreshKey={newest} shown={shown} />;
}

// The header's buttons, memoised: they read their own fields, so a change of folder passes them by.
const ListTools = memo(function ListTools() {
  const page = usePage();
  const s = usePageView();
  const inAccount = signedIn(s);
  return (
    <>
      <Tip label="Sinchronizuoti (g)">
        <Button size="icon-sm" variant="ghost" aria-label="Sinchronizuoti" data-sync-button disabled={s.syncing || !inAccount} onClick={() => void page.refresh.sync(false)}>
          <RefreshCw className={cn("size-4", s.syncing && "animate-spin")} />
        </Button>
      </Tip>
      <Tip label="Apžvalga: kas laukia atsakymo, užduotys komandai, darbai sąskaitoms">
        <Button size="icon-sm" variant="ghost" aria-label="Apžvalga" disabled={!inAccount} onClick={() => page.store.set({ digestOpen: true })}>
          <FileText className="size-4" />
        </Button>
      </Tip>
    </>
  );
});
