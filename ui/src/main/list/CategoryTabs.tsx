import { usePrefs } from "../../core/prefs";
import { cn } from "../../core/components";
import { categoryKeys, categoryTab, isCategoryKey } from "../../mailbox/folders";
import { usePage, usePageView } from "../../mailbox/page";

export function CategoryTabs() {
  const page = usePage();
  const s = usePageView();
  const { prefs } = usePrefs();
  if (s.folder !== "inbox" && !isCategoryKey(s.folder)) return null;
  const shown = categoryKeys.filter(
    (key) => s.folder === `cat:${key}` || (!prefs.hiddenTabs.includes(key) && (s.folderCounts[`tab:${key}`] ?? 0) > 0),
  );
  if (shown.length === 0) return null;
  const tab = (key: "inbox" | `cat:${string}`, name: string) => (
    <button
      key={key}
      type="button"
      role="tab"
      aria-selected={s.folder === key}
      onClick={() => page.refresh.changeFolder(key as never)}
      className={cn(
        "border-b-2 px-3 py-1.5 text-sm",
        s.folder === key ? "border-violet-600 font-medium text-violet-700 dark:text-violet-300" : "border-transparent text-muted-foreground",
      )}
    >
      {name}
    </button>
  );
  return (
    <div role="tablist" className="flex shrink-0 gap-1 overflow-x-auto border-b border-slate-200 px-2 dark:border-slate-800">
      {tab("inbox", "Visi")}
      {shown.map((key) => tab(`cat:${key}`, categoryTab[key]))}
    </div>
  );
}
