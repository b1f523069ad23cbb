// Pure parts of the notification settings.
export const halfHourTimes: string[] = Array.from({ length: 48 }, (_, i) => `${String(Math.floor(i / 2)).padStart(2, "0")}:${i % 2 ? "30" : "00"}`);

export type MuteChoice = "1h" | "3h" | "tomorrow" | "monday";

export function muteUntil(choice: MuteChoice, now: Date): number {
  if (choice === "1h") return now.getTime() + 3_600_000;
  if (choice === "3h") return now.getTime() + 10_800_000;
  const ahead = choice === "tomorrow" ? 1 : (8 - now.getDay()) % 7 || 7;
  const at = new Date(now.getFullYear(), now.getMonth(), now.getDate() + ahead, 8, 0, 0, 0);
  return at.getTime();
}

export function toggleDay(days: number[], day: number): number[] {
  return days.includes(day) ? days.filter((d) => d !== day) : [...days, day].sort((a, b) => a - b);
}

export type BadgeChoice = "active" | "all" | "off";

export function badgeChoice(dockBadge: boolean | undefined, dockBadgeAll: boolean | undefined): BadgeChoice {
  if (dockBadge === false) return "off";
  return dockBadgeAll === true ? "all" : "active";
}
