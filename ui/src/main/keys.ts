// The main window's keys: the global ones, then the mail shortcuts of the user's map.
import type { UnifiedThreadRow } from "../api";
import { sendReaderCommand } from "../api/accounts";
import { overlayOpenAtEscape, overlayOpen } from "../startup/pointerGuard";
import { actionForCombo, comboFromEvent, shortcutMap } from "../core/shortcuts";
import { isMacLike } from "../core/i18n";
import type { Prefs } from "../core/prefs";
import { setPerfLogging, perfLog } from "../lang";
import type { ThreadAction } from "../mailbox/actions/tables";
import type { Page } from "../mailbox/page";
import { noneChecked } from "../mailbox/store";

export interface KeyDeps {
  page: Page;
  // The rows the list shows, remote search results included (the search's `rows`).
  visibleRows: () => readonly UnifiedThreadRow[];
  prefs: () => Prefs;
  setPref: <K extends keyof Prefs>(key: K, value: Prefs[K]) => void;
  focusSearch: () => void;
}

const isTextField = (el: Element | null) =>
  el instanceof HTMLElement && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));
const isRichText = (el: Element | null) => el instanceof HTMLElement && el.isContentEditable;

// Next or previous visible row from the open one, clamped; with none open, the first row.
export function stepRow<T extends { thread_id: string }>(rows: readonly T[], openId: string | undefined, step: 1 | -1): T | undefined {
  if (rows.length === 0) return undefined;
  const at = openId ? rows.findIndex((r) => r.thread_id === openId) : -1;
  if (at < 0) return rows[0];
  return rows[Math.min(rows.length - 1, Math.max(0, at + step))];
}

export function handleMainKey(e: KeyboardEvent, { page, visibleRows, prefs, setPref, focusSearch }: KeyDeps): void {
  const s = page.store.get();
  const mod = isMacLike ? e.metaKey : e.ctrlKey;
  const done = () => e.preventDefault();

  // The meter: Meta with Alt, Shift and the physical P.
  if (e.metaKey && e.altKey && e.shiftKey && e.code === "KeyP") {
    setPerfLogging(!perfLog.enabled());
    return done();
  }
  if (mod && !e.shiftKey && e.key === ",") {
    page.openSettings();
    return done();
  }
  if (mod && !e.shiftKey && (e.code === "Digit1" || e.code === "Digit2")) {
    page.store.set({ mode: e.code === "Digit1" ? "mail" : "calendar" });
    return done();
  }
  if (mod && e.shiftKey && e.code === "KeyF") {
    if (!prefs().focus) page.store.set({ focusDialogOpen: true });
    return done();
  }
  if (mod && e.key === "\\") {
    setPref("sidebarCollapsed", !prefs().sidebarCollapsed);
    return done();
  }

  const target = document.activeElement;
  if (e.key === "Escape") {
    if (isTextField(target)) {
      (target as HTMLElement).blur();
      return;
    }
    if (overlayOpenAtEscape) return;
    if (s.checked.size > 0) page.store.set({ checked: noneChecked, anchor: null });
    else if (s.openThread) page.store.set({ openThread: null });
    return;
  }
  const combo = comboFromEvent(e);
  if (!combo) return;
  const action = actionForCombo(combo, shortcutMap(prefs().shortcuts));
  if (!action) return;
  const dialogOpen = overlayOpen(document);
  if (action === "palette") {
    if (isRichText(target) || dialogOpen) return;
    page.store.set({ paletteOpen: true });
    return done();
  }
  if (isTextField(target)) return;
  if (s.composer || s.settingsPage.open || s.mode === "calendar" || dialogOpen) return;
  done();
  switch (action) {
    case "next":
    case "prev": {
      const row = stepRow(visibleRows(), s.openThread?.thread_id, action === "next" ? 1 : -1);
      if (row) page.openThread(row);
      return;
    }
    case "archive":
    case "trash":
    case "star":
    case "unread":
      if (s.checked.size > 0) void page.runner.bulk(action as ThreadAction);
      else sendReaderCommand(action);
      return;
    case "reply":
    case "replyAll":
    case "forward":
    case "snooze":
    case "labels":
      sendReaderCommand(action);
      return;
    case "compose":
      page.openComposer({ draftKey: "new" });
      return;
    case "search":
      focusSearch();
      return;
    case "help":
      page.store.set({ helpOpen: true });
      return;
    case "select":
      if (s.openThread) page.store.dispatch({ type: "toggle", id: s.openThread.thread_id });
      return;
    case "sync":
      void page.refresh.sync(false);
      return;
  }
}
