// The taskbar badge and the tray count of the main window.
import type { Prefs } from "../core/prefs";
import { unifiedAccounts, unifiedActive, type PageState } from "../mailbox/store";

export function badgeNumber(s: Pick<PageState, "unifiedPref" | "accounts" | "active" | "inboxUnread" | "accountUnread">, prefs: Pick<Prefs, "dockBadge" | "dockBadgeAll">): number {
  if (!prefs.dockBadge) return 0;
  if (unifiedActive(s)) {
    if (!prefs.dockBadgeAll) return s.inboxUnread;
    const members = new Set(unifiedAccounts(s.accounts).map((a) => a.id));
    return s.accounts.reduce((sum, a) => sum + (members.has(a.id) ? 0 : (s.accountUnread[a.id] ?? 0)), s.inboxUnread);
  }
  if (prefs.dockBadgeAll && s.accounts.length > 0)
    return s.accounts.reduce((sum, a) => sum + (a.id === s.active ? s.inboxUnread : (s.accountUnread[a.id] ?? 0)), 0);
  return s.inboxUnread;
}

export const badgeText = (n: number) => (n > 99 ? "99+" : String(n));
const fontPx = [22, 18, 13];

// A 32 × 32 PNG: a red disc with the number in white bold type, one pixel below centre.
export function drawBadge(n: number, doc: Document = document): string | null {
  const canvas = doc.createElement("canvas");
  canvas.width = 32;
  canvas.height = 32;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  const text = badgeText(n);
  ctx.fillStyle = "#d13438";
  ctx.beginPath();
  ctx.arc(16, 16, 16, 0, Math.PI * 2);
  ctx.fill();
  ctx.fillStyle = "#ffffff";
  ctx.font = `bold ${fontPx[Math.min(text.length, 3) - 1]}px "Segoe UI", sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, 16, 17);
  return canvas.toDataURL("image/png").replace(/^data:image\/png;base64,/, "");
}
