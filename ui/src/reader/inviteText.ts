// The invitation card's time text and derived states.
import type { InviteView } from "../api";
import { formatTime } from "../core/format";
import { localeTag } from "../core/i18n";

export const monthShort = ["Sau", "Vas", "Kov", "Bal", "Geg", "Bir", "Lie", "Rgp", "Rgs", "Spl", "Lap", "Grd"];

const upper = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const dayName = (t: number) => upper(new Intl.DateTimeFormat(localeTag, { weekday: "long", month: "long", day: "numeric" }).format(new Date(t)));
const sameDay = (a: number, b: number) => new Date(a).toDateString() === new Date(b).toDateString();

export function inviteTimeText(v: Pick<InviteView, "start_ms" | "end_ms" | "all_day">): string {
  if (v.all_day) {
    const last = Math.max(v.start_ms, v.end_ms - 1);
    return sameDay(v.start_ms, last) ? `${dayName(v.start_ms)} · visą dieną` : `${dayName(v.start_ms)} – ${dayName(last)}`;
  }
  if (sameDay(v.start_ms, v.end_ms)) return `${dayName(v.start_ms)} · ${formatTime(v.start_ms)}–${formatTime(v.end_ms)}`;
  return `${dayName(v.start_ms)} ${formatTime(v.start_ms)} – ${dayName(v.end_ms)} ${formatTime(v.end_ms)}`;
}

export function inviteState(v: InviteView, now: number) {
  const cancelled = v.method.toUpperCase() === "CANCEL" || v.status === "cancelled";
  const past = v.end_ms < now;
  const superseded = v.status === "superseded";
  return { cancelled, past, superseded, answerable: !cancelled && !past && !superseded };
}

// An https link to Google's developer console inside an error text.
export function consoleLink(error: string): string | null {
  const m = /https:\/\/console\.(?:developers|cloud)\.google\.com\/[^\s"'<>)]*/.exec(error);
  return m ? m[0] : null;
}
