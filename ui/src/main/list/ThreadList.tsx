// The windowed thread list: rows and date headers are items of one virtual window; the current group's header stays on top.
import { elementScroll, useVirtualizer, type VirtualizerOptions } from "@tanstack/react-virtual";
import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type MutableRefObject } from "react";

import type { UnifiedThreadRow } from "../../api";
import { Button } from "../../core/components";
import { useAiReady } from "../../core/aiReady";
import { usePrefs } from "../../core/prefs";
import { toast } from "../../core/toast";
import { errorText } from "../../core/format";
import { popOutThread } from "../../core/popOut";
import { labelsAvailable, unifiedActive } from "../../mailbox/store";
import { usePage, usePageStore } from "../../mailbox/page";
import { orderLabels } from "../sidebar/labelOrder";
import { inboxTab } from "../../mailbox/folders";
import { CategoryMenu, RowMenu, type MenuAt } from "./RowMenus";
import { OtherTabs } from "./OtherTabs";
import { estimateItem, extendItems, rangeIds, type BuiltItems, type ListLayout } from "./rows";
import { ThreadRowView, type RowHandlers, type RowLook } from "./ThreadRowView";
import { useSearchState } from "../../search/searchController";
import { useSearch, useSearchHighlight } from "../../search/useSearch";

export const loadDistancePx = 300;

// A row measured above the fold shifts the list by its change in height. The window adds that change to
// the offset it last read, which undoes a scroll made since (one set by script in the same frame), so
// the change is added to where the list is now.
const correctFromHere: VirtualizerOptions<HTMLDivElement, Element>["scrollToFn"] = (offset, options, instance) => {
  const el = instance.scrollElement;
  if (options.adjustments && el) el.scrollTop += options.adjustments;
  else elementScroll(offset, options, instance);
};

// A row mounted outside a scroll takes its known or guessed height; its real one comes from the
// observer after the frame's layout and before its paint. Reading each new row's height as it mounts
// forced a layout per row, since placing the row dirties the layout again.
const measureFromObserver: VirtualizerOptions<HTMLDivElement, Element>["measureElement"] = (el, entry, instance) => {
  const box = entry?.borderBoxSize?.[0];
  if (box) return Math.round(box.blockSize);
  if (entry) return (el as HTMLElement).offsetHeight;
  const index = instance.indexFromElement(el);
  return instance.itemSizeCache.get(instance.options.getItemKey(index)) ?? instance.options.estimateSize(index);
};

export function ThreadList() {
  const page = usePage();
  const s = usePageStore();
  const { prefs } = usePrefs();
  const ai = useAiReady();
  const scroller = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [categoryMenu, setCategoryMenu] = useState<MenuAt | null>(null);
  const unified = unifiedActive(s);
  const search = useSearch();
  const found = useSearchState(search);
  const rows = search.rows();
  // Rows keep the look of the folder they were listed for until the new folder's rows arrive, so the
  // old rows are not built again for a folder they do not belong to.
  const listedFor = useRef({ rows, folder: s.folder });
  if (listedFor.current.rows !== rows) listedFor.current = { rows, folder: s.folder };
  const folder = listedFor.current.folder;
  const highlight = useSearchHighlight();
  const headers = prefs.dateHeaders && s.search === "";
  // An older page builds only its own items: a scan over the rows already shown, no new item for them.
  const built = useRef<BuiltItems | null>(null);
  const items = useMemo(() => (built.current = extendItems(built.current, rows, headers)).items, [rows, headers]);
  const compact = prefs.density === "compact";
  const full = prefs.readingPane === "full";

  // Stable between renders: a new key function makes the window rebuild every item's place.
  const [width, scrollerRef] = useListWidth(scroller);
  const layout: ListLayout = useMemo(() => ({ full, compact, snippet: prefs.listSnippet, width }), [full, compact, prefs.listSnippet, width]);
  const getItemKey = useCallback((i: number) => items[i].key, [items]);
  const estimateSize = useCallback((i: number) => estimateItem(items[i], layout), [items, layout]);
  const getScrollElement = useCallback(() => scroller.current, []);
  // Places and the total height go straight to the elements: a measurement that only moves rows renders nothing.
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement,
    estimateSize,
    getItemKey,
    overscan: 0,
    scrollToFn: correctFromHere,
    measureElement: measureFromObserver,
    directDomUpdates: true,
    directDomUpdatesMode: "position",
  });

  // The window keeps its places when only the guess changes: a new width (rows wrap anew) or look
  // starts them again.
  useEffect(() => virtualizer.measure(), [layout, virtualizer]);

  // Keyboard moves and notifications open rows outside the window: bring them in.
  const openId = s.openThread?.thread_id;
  useEffect(() => {
    const at = openId ? items.findIndex((item) => item.key === openId) : -1;
    if (at >= 0) virtualizer.scrollToIndex(at, { align: "auto" });
  }, [openId, items, virtualizer]);

  const onScroll = () => {
    const el = scroller.current;
    if (el && el.scrollHeight - el.scrollTop - el.clientHeight < loadDistancePx)
      void (search.get().results !== null ? search.nextPage() : page.refresh.loadOlder());
  };

  const labels = labelsAvailable(s) ? s.labels : null;
  const anyChecked = s.checked.size > 0;
  const look: RowLook = useMemo(
    () => ({
      prefs,
      folder,
      full,
      unified,
      accounts: s.accounts,
      labels: labels ? orderLabels(labels, prefs.labelOrder, prefs.labelColors) : null,
      anyChecked,
      highlight,
      excerpts: found.excerpts,
    }),
    [prefs, folder, full, unified, s.accounts, labels, anyChecked, highlight, found.excerpts],
  );

  // One handler object for the page's life: rows stay memoised while the list scrolls.
  const handlers: RowHandlers = useMemo(() => {
    const toggle = (row: UnifiedThreadRow, shift: boolean) => {
      const now = page.store.get();
      if (shift && now.anchor && now.checked.size > 0) {
        page.store.dispatch({ type: "check", ids: rangeIds(search.rows(), now.anchor, row.thread_id) });
        page.store.set({ anchor: row.thread_id });
      } else page.store.dispatch({ type: "toggle", id: row.thread_id });
    };
    return {
      onClick: (row, e) => {
        const mod = e.ctrlKey || e.metaKey;
        if (mod || e.shiftKey || page.store.get().checked.size > 0) toggle(row, e.shiftKey);
        else page.openThread(row);
      },
      onCheck: (row, e) => toggle(row, e.shiftKey),
      onDoubleClick: (row, e) => {
        if (e.ctrlKey || e.metaKey || e.shiftKey) return;
        void (async () => {
          try {
            const now = page.store.get();
            if (unifiedActive(now) && row.account_id && row.account_id !== now.active) await page.refresh.quickSwitch(row.account_id);
            await popOutThread(row.thread_id, row.subject || "Brindlet");
          } catch (err) {
            toast.error(errorText(err));
          }
        })();
      },
      onContextMenu: (row, e) => {
        e.preventDefault();
        setMenu({ row, x: e.clientX, y: e.clientY });
      },
      onStar: (row) => void page.runner.toggleStar(row),
      onQuick: (row, action) => void page.runner.bulk(action, [row.thread_id]),
      onCategory: (row, e: MouseEvent) => setCategoryMenu({ row, x: e.clientX, y: e.clientY }),
    };
  }, [page, search]);

  const virtual = virtualizer.getVirtualItems();
  const first = virtual[0];
  // The group of the top item: a row knows its own, so no walk back to its header.
  const top = headers && first ? items[first.index] : undefined;
  const pinned = top ? (top.kind === "header" ? top.label : top.group) : null;

  return (
    <div className="relative min-h-0 flex-1">
      {pinned && (
        <div data-pinned-header className="absolute inset-x-0 top-0 z-10 border-b border-slate-200 bg-white/95 px-3 py-1 text-xs font-semibold text-muted-foreground dark:border-slate-800 dark:bg-slate-900/95">
          {pinned}
        </div>
      )}
      {/* The scroll element stays while the list is empty: a new one makes the window read its size at
          once, forcing a layout before the first rows are even built. */}
      <div ref={scrollerRef} onScroll={onScroll} className="h-full overflow-y-auto" role="list" data-thread-list>
        {rows.length === 0 ? (
          <EmptyList aiReady={ai.ready} connect={ai.connect} />
        ) : (
          <div ref={virtualizer.containerRef} className="relative">
            {virtual.map((v) => {
              const item = items[v.index];
              return item.kind === "header" ? (
                <div key={v.key} data-index={v.index} ref={virtualizer.measureElement} className="absolute inset-x-0 top-0 px-3 py-1 text-xs font-semibold text-muted-foreground">
                  {item.label}
                </div>
              ) : (
                <ThreadRowView
                  key={v.key}
                  index={v.index}
                  measure={virtualizer.measureElement}
                  row={item.row}
                  look={look}
                  selected={s.checked.size > 0 ? s.checked.has(item.row.thread_id) : openId === item.row.thread_id}
                  checked={s.checked.has(item.row.thread_id)}
                  aiReady={ai.ready}
                  handlers={handlers}
                />
              );
            })}
          </div>
        )}
        {s.loadingOlder && rows.length > 0 && (
          <div className="flex items-center justify-center gap-2 py-3 text-sm text-muted-foreground">
            <Loader2 className="size-4 animate-spin" />
            Kraunami senesni laiškai…
          </div>
        )}
      </div>
      {menu && <RowMenu at={menu} onClose={() => setMenu(null)} />}
      {categoryMenu && <CategoryMenu at={categoryMenu} onClose={() => setCategoryMenu(null)} />}
    </div>
  );
}

// The list's width, for the rows' guessed heights: read by an observer (never during a scroll), in steps
// of 8 px so a window resize does not rebuild the places on every pixel. Returns the scroll element's ref.
function useListWidth(scroller: MutableRefObject<HTMLDivElement | null>): [number, (el: HTMLDivElement | null) => void] {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback(
    (el: HTMLDivElement | null) => {
      scroller.current = el;
      observer.current?.disconnect();
      observer.current = null;
      if (!el || typeof ResizeObserver === "undefined") return;
      observer.current = new ResizeObserver(([entry]) => setWidth(Math.floor(entry.contentRect.width / 8) * 8));
      observer.current.observe(el);
    },
    [scroller],
  );
  return [width, ref];
}

function EmptyList({ aiReady, connect }: { aiReady: boolean; connect: () => void }) {
  const s = usePageStore();
  if (s.syncing && s.search === "" && !s.loadingOlder)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center text-sm text-slate-600">
        <Loader2 className="size-6 animate-spin text-violet-600" />
        <p className="font-medium">Sinchronizuojami laiškai…</p>
        <p>Pirmą kartą parsiunčiami naujausi laiškai. Tai gali užtrukti kelias minutes – laiškai atsiras automatiškai.</p>
        {!aiReady && (
          <div className="mt-2 rounded-md border border-amber-300 bg-amber-50 p-3 dark:bg-amber-950/30">
            <p className="font-medium">AI dar neprijungtas</p>
            <p>Be AI neveiks santraukos, rūšiavimas ir atsakymų juodraščiai.</p>
            <Button size="sm" className="mt-2" onClick={connect}>
              Prijungti AI
            </Button>
          </div>
        )}
      </div>
    );
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center text-sm text-muted-foreground">
      {s.loadingOlder ? <Loader2 className="size-5 animate-spin" /> : "Laiškų nėra"}
      {s.search !== "" && inboxTab(s.folder) && <OtherTabs />}
    </div>
  );
}
