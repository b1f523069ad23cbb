import type { Focus, Prefs } from "./Prefs";

export function isFocusActive(focus: Focus | null | undefined, now = Date.now()): boolean {
  return !!focus && (focus.until > now || focus.pausedLeft > 0);
}

// "HH:MM" in minutes; an unreadable part counts as 0.
function minutesOf(text: string): number {
  const [hours, minutes] = text.split(":").map((part) => Number.parseInt(part, 10));
  return (Number.isNaN(hours) ? 0 : hours) * 60 + (minutes === undefined || Number.isNaN(minutes) ? 0 : minutes);
}

export function withinNotifyHours(
  prefs: Pick<Prefs, "notifyFrom" | "notifyTo" | "notifyDays">,
  at: Date = new Date(),
): boolean {
  const weekday = at.getDay() === 0 ? 7 : at.getDay();
  const previous = weekday === 1 ? 7 : weekday - 1;
  const m = at.getHours() * 60 + at.getMinutes();
  const from = minutesOf(prefs.notifyFrom ?? "09:00");
  const to = minutesOf(prefs.notifyTo ?? "18:00");
  const days = prefs.notifyDays ?? [1, 2, 3, 4, 5];
  if (from === to) return days.includes(weekday);
  if (from < to) return days.includes(weekday) && from <= m && m < to;
  return (m >= from && days.includes(weekday)) || (m < to && days.includes(previous));
}

export function notifyMuteReason(prefs: Prefs, now = Date.now()): string | null {
  if (!prefs.notifications) return "Pranešimai išjungti";
  if (isFocusActive(prefs.focus, now)) return "Susikaupimas – pranešimai nutildyti";
  if (prefs.notifyMuteUntil > now) return "Pranešimai nutildyti";
  if (prefs.notifyWorkHours && !withinNotifyHours(prefs, new Date(now))) return "Ne darbo laikas – pranešimai nerodomi";
  return null;
}
