// The search field, the scope line, the chips and the results line at the top of the list column.
import { Globe, Loader2, Search as SearchIcon, SlidersHorizontal, X } from "lucide-react";
import { useState, type Ref } from "react";

import { Button, cn, Popover, PopoverContent, PopoverTrigger, Tip } from "../core/components";
import { translate } from "../core/i18n";
import { usePageValue, usePageView } from "../mailbox/page";
import { listTitle, unifiedActive } from "../mailbox/store";
import { AdvancedForm } from "./AdvancedForm";
import { derived, useSearchState } from "./searchController";
import { describeOperator, isEverywhereKey, searchMaxChars } from "./searchQuery";
import { useSearch } from "./useSearch";

// A list's own name is translated; a label's or a folder's is the user's and stays as written.
export function shownListTitle(folder: string, title: string, tr: (text: string) => string = translate): string {
  return folder.startsWith("project:") || folder.startsWith("label:") ? title : tr(title);
}

export function searchPlaceholder(everywhere: boolean, folder: string, title: string, tr: (text: string) => string = translate): string {
  return everywhere ? tr("Ieškoti visame pašte…") : `${tr("Ieškoti")}: ${shownListTitle(folder, title, tr)}…`;
}

export function SearchArea({ inputRef }: { inputRef: Ref<HTMLInputElement> }) {
  const s = usePageView();
  const search = useSearch();
  const st = useSearchState(search);
  const [formOpen, setFormOpen] = useState(false);
  const unified = unifiedActive(s);
  const { local, folder } = derived(s, st);
  const title = shownListTitle(s.folder, listTitle(s));
  const placeholder = searchPlaceholder(folder === "" && !unified, s.folder, listTitle(s));
  const long = [...local].length >= 2;
  // Only the count of the rows shows here, so a page of rows renders the area only when it changes.
  const found = usePageValue(() => search.rows().length);
  return (
    <div className="space-y-1.5 px-3 py-2" data-search-area>
      <div className="flex items-center gap-1">
        <div className="relative min-w-0 flex-1">
          <SearchIcon className="pointer-events-none absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" />
          <input
            ref={inputRef}
            type="search"
            data-search-field
            maxLength={searchMaxChars}
            placeholder={placeholder}
            value={st.input}
            onChange={(e) => search.setInput(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") search.enter();
              else if (e.key === "Escape") search.clear();
            }}
            className="w-full rounded-md border border-slate-200 bg-white py-1.5 pl-8 pr-7 text-sm dark:border-slate-700 dark:bg-slate-800"
          />
          {(st.input !== "" || st.chips.length > 0) && (
            <Tip label="Išvalyti paiešką (Esc)">
              <button type="button" aria-label="Išvalyti paiešką" onClick={() => search.clear()} className="absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-0.5 text-muted-foreground hover:bg-accent">
                <X className="size-3.5" />
              </button>
            </Tip>
          )}
        </div>
        {!unified && (
          <Popover open={formOpen} onOpenChange={setFormOpen}>
            <Tip label="Išplėstinė paieška">
              <PopoverTrigger asChild>
                <Button size="icon-sm" variant="ghost" aria-label="Išplėstinė paieška" className={cn(st.chips.length > 0 && "text-primary")}>
                  <SlidersHorizontal className="size-4" />
                </Button>
              </PopoverTrigger>
            </Tip>
            <PopoverContent className="w-96" align="end">
              {formOpen && (
                <AdvancedForm
                  chips={st.chips}
                  words={st.input}
                  everywhere={st.everywhere}
                  canLimit={!isEverywhereKey(s.folder)}
                  title={title}
                  onApply={(words, chips, everywhere) => {
                    search.apply(words, chips, everywhere);
                    setFormOpen(false);
                  }}
                />
              )}
            </PopoverContent>
          </Popover>
        )}
      </div>
      {!unified && long && !isEverywhereKey(s.folder) && (
        <div className="flex items-center gap-1 text-xs text-muted-foreground" data-search-scope>
          {st.everywhere ? (
            <>
              <span>Ieškoma visame pašte</span>
              <Button size="sm" variant="link" className="h-auto px-1 py-0 text-xs" onClick={() => search.setEverywhere(false)}>
                Tik šiame aplanke
              </Button>
            </>
          ) : (
            <>
              <span className="min-w-0 truncate">
                {translate("Tik")}: <span data-raw>{title}</span>
              </span>
              <Tip label="Ieškoti visame pašte">
                <Button size="icon-sm" variant="ghost" className="size-6" aria-label="Ieškoti visame pašte" onClick={() => search.setEverywhere(true)}>
                  <Globe className="size-3.5" />
                </Button>
              </Tip>
            </>
          )}
        </div>
      )}
      {st.chips.length > 0 && (
        <div className="flex flex-wrap gap-1" data-search-chips>
          {st.chips.map((chip) => (
            <span key={chip} data-chip={chip} className="inline-flex items-center gap-1 rounded-full bg-accent px-2 py-0.5 text-xs">
              {describeOperator(chip, translate)}
              <button type="button" aria-label="Nuimti filtrą" onClick={() => search.setChips(st.chips.filter((c) => c !== chip))}>
                <X className="size-3" />
              </button>
            </span>
          ))}
        </div>
      )}
      {long && (st.results !== null || st.busy) && (
        <div className="flex items-center gap-1.5 text-xs text-muted-foreground" data-search-results>
          {st.busy && <Loader2 className="size-3 animate-spin" />}
          <span className="flex-1">
            {st.results === null ? "Ieškoma visame pašte…" : `${translate("Rasta")}: ${found}${st.nextPage ? "+" : ""}`}
          </span>
          <button type="button" aria-label="Uždaryti paiešką" onClick={() => search.clear()} className="rounded p-0.5 hover:bg-accent">
            <X className="size-3" />
          </button>
        </div>
      )}
    </div>
  );
}
