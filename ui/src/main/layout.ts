import { listWidths, type Prefs } from "../core/prefs";

export const sidebarWidth = (collapsed: boolean) => (collapsed ? 60 : 232);
export const minListPx = 280;

// The dragged list width: 280 up to the larger of 320 and what leaves the pane 420 pixels.
export function clampListWidth(px: number, windowWidth: number, sidebar: number): number {
  const max = Math.max(320, windowWidth - sidebar - 420);
  return Math.round(Math.min(max, Math.max(minListPx, px)));
}

export function listWidthOf(prefs: Pick<Prefs, "listWidthPx" | "listWidth">): number {
  return prefs.listWidthPx !== 0 ? prefs.listWidthPx : (listWidths[prefs.listWidth] ?? 380);
}
