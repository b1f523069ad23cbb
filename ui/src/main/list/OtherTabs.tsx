// A search that finds nothing in one inbox tab names the tabs that hold matches, one click away.
import { useEffect, useState } from "react";

import { formatNumber } from "../../core/format";
import { usePrefs } from "../../core/prefs";
import { categoryKeys, categoryTab, isCategoryKey, type FolderKey } from "../../mailbox/folders";
import { usePage, usePageStore } from "../../mailbox/page";
import { listsUnified, scopeOf } from "../../mailbox/store";

const tabs: ReadonlyArray<readonly [FolderKey, string]> = [
  ["inbox", "Visi"],
  ...categoryKeys.map((key) => [`cat:${key}`, categoryTab[key]] as const),
];

// The counts of the search shown now; an answer for an earlier search or account is never shown.
function useTabCounts(): Record<string, number> {
  const page = usePage();
  const s = usePageStore();
  const { search } = s;
  const unified = listsUnified(s);
  const view = `${scopeOf(s)}|${unified ? 1 : 0}|${search}`;
  const [answer, setAnswer] = useState<{ view: string; counts: Record<string, number> } | null>(null);
  useEffect(() => {
    let live = true;
    page.api.searchTabCounts(search, unified).then(
      (counts) => live && setAnswer({ view, counts }),
      // Without counts the tab says only that it holds nothing.
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [page, view, search, unified]);
  return answer?.view === view ? answer.counts : {};
}

export function OtherTabs() {
  const page = usePage();
  const s = usePageStore();
  const { prefs } = usePrefs();
  const counts = useTabCounts();
  const hidden = (key: FolderKey) => isCategoryKey(key) && prefs.hiddenTabs.includes(key.slice(4));
  const shown = tabs.filter(([key]) => key !== s.folder && !hidden(key) && (counts[key] ?? 0) > 0);
  if (shown.length === 0) return null;
  return (
    <div data-other-tabs className="flex flex-col items-center gap-2">
      <p>Rasta kituose skirtukuose:</p>
      <div className="flex flex-wrap justify-center gap-2">
        {shown.map(([key, name]) => (
          <button
            key={key}
            type="button"
            data-tab={key}
            onClick={() => page.refresh.changeFolder(key)}
            className="rounded-full border border-violet-300 px-3 py-1 text-violet-700 hover:bg-violet-50 dark:border-violet-700 dark:text-violet-300 dark:hover:bg-violet-950/40"
          >
            {name} <span className="tabular-nums">{formatNumber(counts[key])}</span>
          </button>
        ))}
      </div>
    </div>
  );
}
