// An event's colour and its visibility key, from the user's categories.
import type { CalendarEvent } from "../api";
import { calendarColorOf } from "../core/palettes";
import type { CalCategory } from "../core/prefs/Prefs";

export interface CategoryPrefs {
  calCategories: CalCategory[];
  calOther: { name: string; color: string };
  calHidden: string[];
}

type Colored = Pick<CalendarEvent, "category" | "color">;

// A deleted category counts as none.
export const categoryKey = (e: Colored, cats: CalCategory[]) => (e.category && cats.some((c) => c.id === e.category) ? e.category : "");

export function eventColor(e: Colored, prefs: Pick<CategoryPrefs, "calCategories" | "calOther">): string {
  const key = categoryKey(e, prefs.calCategories);
  if (key) return calendarColorOf(prefs.calCategories.find((c) => c.id === key)!.color);
  if (prefs.calOther.color) return calendarColorOf(prefs.calOther.color);
  return calendarColorOf(e.color);
}

export const isShown = (e: Colored, prefs: Pick<CategoryPrefs, "calCategories" | "calHidden">) => !prefs.calHidden.includes(categoryKey(e, prefs.calCategories));

