import { Archive, Forward, Paperclip, Reply, Star, Trash2 } from "lucide-react";
import { memo, useState, type MouseEvent } from "react";

import { accountColor } from "../../api/accounts";
import type { AccountView, Label, UnifiedThreadRow } from "../../api";
import { cn, SenderAvatar } from "../../core/components";
import { displayName, formatDateTime, formatListDate, formatShortDateTime } from "../../core/format";
import { localeTag, translate } from "../../core/i18n";
import type { Prefs } from "../../core/prefs";
import { categoryBadge, rowCategory, type FolderKey } from "../../mailbox/folders";
import { cleanSnippet } from "./rows";
import { HighlightedText } from "../../body/HighlightedText";

export interface RowLook {
  prefs: Prefs;
  folder: FolderKey;
  full: boolean;
  unified: boolean;
  accounts: AccountView[];
  labels: Label[] | null;
  anyChecked: boolean;
  highlight?: RegExp | null;
  excerpts?: Record<string, string>;
}

export interface RowHandlers {
  onClick(row: UnifiedThreadRow, e: MouseEvent): void;
  onDoubleClick(row: UnifiedThreadRow, e: MouseEvent): void;
  onContextMenu(row: UnifiedThreadRow, e: MouseEvent): void;
  onCheck(row: UnifiedThreadRow, e: MouseEvent): void;
  onStar(row: UnifiedThreadRow): void;
  onQuick(row: UnifiedThreadRow, action: "archive" | "trash"): void;
  onCategory(row: UnifiedThreadRow, e: MouseEvent): void;
}

// Plain text unless a search marks it: most rows show no search, and a row is built per frame while scrolling.
const marked = (text: string, pattern?: RegExp | null) => (pattern ? <HighlightedText text={text} pattern={pattern} /> : text);

const toRecipient = (folder: FolderKey) => folder === "sent" || folder === "drafts";

// The row is the window's own element (placed and measured there), and it is raw to the page translator
// (its `data-raw` covers everything inside): its few interface words go through `translate` here, which
// spares the translator a walk per row each frame.
export const ThreadRowView = memo(function ThreadRowView({
  row,
  index,
  measure,
  look,
  selected,
  checked,
  aiReady,
  handlers,
}: {
  row: UnifiedThreadRow;
  index: number;
  measure: (el: HTMLElement | null) => void;
  look: RowLook;
  selected: boolean;
  checked: boolean;
  aiReady: boolean;
  handlers: RowHandlers;
}) {
  const { prefs, folder } = look;
  const recipient = toRecipient(folder);
  const addr = recipient ? row.to_addr : row.from_addr;
  // The name and subject are raw to the page translator, so their own words are translated here.
  const who = recipient ? `${translate("Kam")}: ${displayName(row.to_addr)}` : displayName(row.from_addr);
  const category = rowCategory(row.category);
  const showBadge = prefs.listCategory && (folder === "inbox" || folder === "unread") && category !== null;
  const account = look.unified ? look.accounts.find((a) => a.id === row.account_id) : undefined;
  const mine = folder !== "sent" && folder !== "drafts" && folder !== "scheduled" && row.mine_last;
  const snippet = cleanSnippet(look.excerpts?.[row.thread_id] ?? row.snippet);
  const rowLabels =
    prefs.listLabels && look.labels && !look.unified
      ? look.labels.filter((l) => row.labels.split(",").includes(l.id))
      : [];
  const hover = prefs.hoverActions && folder !== "trash" && folder !== "drafts";
  const checkShown = look.anyChecked || prefs.listAvatars;
  const stop = (e: MouseEvent) => e.stopPropagation();
  const starLabel = () => translate(row.is_starred ? "Nuimti vėliavėlę" : "Pažymėti vėliavėle");
  // What shows only under the pointer is built only then: a scroll mounts a window of rows each frame.
  const [pointed, setPointed] = useState(false);
  const checkOn = checkShown && (look.anyChecked || pointed);
  const starOn = row.is_starred || (pointed && !hover);

  return (
    <div
      ref={measure}
      data-index={index}
      data-raw
      role="listitem"
      aria-current={selected || undefined}
      data-thread={row.thread_id}
      onClick={(e) => handlers.onClick(row, e)}
      onDoubleClick={(e) => handlers.onDoubleClick(row, e)}
      onContextMenu={(e) => handlers.onContextMenu(row, e)}
      onMouseDown={(e) => e.shiftKey && e.preventDefault()}
      onMouseEnter={() => setPointed(true)}
      onMouseLeave={() => setPointed(false)}
      className={cn(
        "group absolute inset-x-0 top-0 flex cursor-pointer gap-2 border-b border-slate-100 px-3 dark:border-slate-800",
        prefs.density === "compact" ? "py-1" : "py-2",
        selected
          ? "bg-accent"
          : row.is_starred
            ? "bg-red-50 before:absolute before:inset-y-0 before:left-0 before:w-0.5 before:bg-red-500 dark:bg-red-950/30"
            : row.is_unread
              ? "bg-ai-muted/60 before:absolute before:inset-y-0 before:left-0 before:w-0.5 before:bg-ai"
              : "hover:bg-accent/60",
      )}
    >
      {/* The avatar alone needs no box; the box comes with the check box. */}
      {prefs.listAvatars && !checkOn ? (
        <SenderAvatar addr={addr} className="mt-0.5" />
      ) : (
      <div className="relative mt-0.5 size-8 shrink-0">
        {prefs.listAvatars && <SenderAvatar addr={addr} className={cn(checkShown && "group-hover:invisible", look.anyChecked && "invisible")} />}
        {checkOn && (
          <input
            type="checkbox"
            aria-label={translate("Pažymėti\u200b")}
            checked={checked}
            readOnly
            onClick={(e) => {
              stop(e);
              handlers.onCheck(row, e);
            }}
            className="absolute inset-1.5 size-5 cursor-pointer accent-violet-600"
          />
        )}
      </div>
      )}
      <div className={cn("min-w-0 flex-1", look.full && "flex items-center gap-3")}>
        <div className={cn("flex items-center gap-2", look.full && "w-48 shrink-0")}>
          <span className={cn("truncate", row.is_unread && "font-semibold")}>
            {who}
          </span>
          {row.thread_count > 1 && <span className="text-xs text-muted-foreground">{row.thread_count}</span>}
          {!look.full && rightSide(row, prefs, account, Boolean(mine), pointed)}
        </div>
        {/* Without the star, the space it takes (gap and icon) is kept as padding instead of an empty element. */}
        <div className={cn("flex min-w-0 items-center gap-2 text-sm", look.full && "flex-1", !look.full && !starOn && "pr-6")}>
          <span className={cn("truncate", row.is_unread && "font-medium")}>
            {marked(row.subject === "" ? translate("(be temos)") : row.subject, look.highlight)}
          </span>
          {look.full && prefs.listSnippet && snippet && (
            <span className="truncate text-muted-foreground">
              – {marked(snippet, look.highlight)}
            </span>
          )}
          {showBadge && (
            <button
              type="button"
              disabled={!aiReady}
              title={aiReady ? translate("Pakeisti kategoriją") : undefined}
              onClick={(e) => {
                stop(e);
                handlers.onCategory(row, e);
              }}
              className="shrink-0 rounded bg-slate-100 px-1.5 text-xs text-slate-600 dark:bg-slate-800 dark:text-slate-300"
            >
              {translate(categoryBadge[category])}
            </button>
          )}
          {rowLabels.slice(0, 2).map((label) => (
            <span
              key={label.id}
              className="inline-flex shrink-0 items-center gap-1 rounded border px-1 text-xs"
              style={{ borderColor: label.color ?? undefined }}
            >
              <span className="size-1.5 rounded-full" style={{ backgroundColor: label.color ?? "#999999" }} />
              {label.name}
            </span>
          ))}
          {rowLabels.length > 2 && <span className="text-xs text-muted-foreground">+{rowLabels.length - 2}</span>}
          {starOn ? (
            <button
              type="button"
              aria-label={starLabel()}
              title={starLabel()}
              onClick={(e) => {
                stop(e);
                handlers.onStar(row);
              }}
              className={cn("ml-auto shrink-0", row.is_starred ? "text-red-500" : "text-muted-foreground")}
            >
              <Star className={cn("size-4", row.is_starred && "fill-current")} />
            </button>
          ) : (
            look.full && <span className="ml-auto size-4 shrink-0" />
          )}
          {look.full && rightSide(row, prefs, account, Boolean(mine), pointed)}
        </div>
        {!look.full && prefs.listSnippet && snippet && (
          <p className={cn("text-sm text-muted-foreground", prefs.density === "compact" ? "line-clamp-1" : "line-clamp-2")}>
            {marked(snippet, look.highlight)}
          </p>
        )}
      </div>
      {hover && pointed && (
        <div className="absolute top-1.5 right-2 flex gap-1 rounded-md border border-slate-200 bg-white p-0.5 shadow-sm dark:border-slate-700 dark:bg-slate-900" onClick={stop}>
          <button type="button" aria-label={translate("Archyvuoti")} title={translate("Archyvuoti")} onClick={() => handlers.onQuick(row, "archive")} className="rounded p-1 hover:bg-accent">
            <Archive className="size-4" />
          </button>
          <button type="button" aria-label={translate("Ištrinti")} title={translate("Ištrinti")} onClick={() => handlers.onQuick(row, "trash")} className="rounded p-1 hover:bg-accent">
            <Trash2 className="size-4" />
          </button>
          <button type="button" aria-label={starLabel()} title={starLabel()} onClick={() => handlers.onStar(row)} className="rounded p-1 hover:bg-accent">
            <Star className={cn("size-4", row.is_starred && "fill-current text-red-500")} />
          </button>
        </div>
      )}
    </div>
  );
});

// The list's dates: a scroll mounts a window of new rows each frame, and formatting the date was the
// dearest part of building a row. Before yesterday a date shows only its day, so one text serves the
// day (kept under the day's negative number); today's and yesterday's show the time, kept by timestamp.
// Emptied when the day, the date and time formats or the locale change (all the text depends on), and
// kept small.
const shownDates = { key: "", yesterday: 0, texts: new Map<number, string>() };
export function listDate(t: number, prefs: Prefs): string {
  const now = new Date();
  const key = `${now.getFullYear()}-${now.getMonth()}-${now.getDate()}|${prefs.timeFormat}|${prefs.dateFormat}|${localeTag}`;
  if (shownDates.key !== key || shownDates.texts.size >= 5000) {
    shownDates.texts.clear();
    shownDates.key = key;
    shownDates.yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1).getTime();
  }
  const at = t >= shownDates.yesterday ? t : -dayNumber(new Date(t));
  let text = shownDates.texts.get(at);
  if (text === undefined) {
    text = translate(formatListDate(t, now));
    shownDates.texts.set(at, text);
  }
  return text;
}

const dayNumber = (d: Date) => (d.getFullYear() * 16 + d.getMonth()) * 32 + d.getDate() + 1;

// A plain call rather than a component: one component less per row. The tooltips (full date, when you
// answered) are written only under the pointer, where they show; a scroll formats no date it does not show.
function rightSide(row: UnifiedThreadRow, prefs: Prefs, account: AccountView | undefined, mine: boolean, pointed: boolean) {
  const tip = (text: () => string) => (pointed ? translate(text()) : undefined);
  return (
    <span className="ml-auto flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground">
      {account && (
        <span className="inline-flex items-center gap-1">
          <span className="size-2 rounded-full" style={{ backgroundColor: accountColor(account.id, account.color) }} />
          {account.name || account.email}
        </span>
      )}
      {row.has_attachments && <Paperclip className="size-3.5" />}
      {mine &&
        (row.mine_last === "forward" ? (
          <span title={tip(() => `Persiuntei ${formatShortDateTime(row.mine_at)}`)}>
            <Forward className="size-3.5" />
          </span>
        ) : (
          <span title={tip(() => `Atsakei ${formatShortDateTime(row.mine_at)}`)}>
            <Reply className="size-3.5" />
          </span>
        ))}
      <span title={tip(() => formatDateTime(row.internal_date))} className={row.is_unread ? "font-semibold text-slate-800 dark:text-slate-100" : undefined}>
        {listDate(row.internal_date, prefs)}
      </span>
      {row.is_unread && <span aria-label={translate("Neperskaitytas")} className="size-2 rounded-full bg-violet-500" />}
    </span>
  );
}
