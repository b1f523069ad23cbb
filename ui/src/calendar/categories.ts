// The category list's changes as one reducer over the preferences it writes.
import { moveItem } from "../core/useDragReorder";
import type { CategoryPrefs } from "./eventColor";

export type CategoryChange =
  | { type: "toggle"; id: string }
  | { type: "rename"; id: string; name: string }
  | { type: "color"; id: string; color: string | null }
  | { type: "delete"; id: string }
  | { type: "add"; id: string; name: string; color: string }
  | { type: "move"; id: string; target: string };

const cut = (name: string) => name.trim().slice(0, 40);

// The empty id is the row of events without a category.
export function reduceCategories(p: CategoryPrefs, change: CategoryChange): CategoryPrefs {
  switch (change.type) {
    case "toggle":
      return { ...p, calHidden: p.calHidden.includes(change.id) ? p.calHidden.filter((h) => h !== change.id) : [...p.calHidden, change.id] };
    case "rename": {
      const name = cut(change.name);
      if (name === "") return p;
      if (change.id === "") return { ...p, calOther: { ...p.calOther, name } };
      return { ...p, calCategories: p.calCategories.map((c) => (c.id === change.id ? { ...c, name } : c)) };
    }
    case "color":
      if (change.id === "") return { ...p, calOther: { ...p.calOther, color: change.color ?? "" } };
      if (change.color === null) return p;
      return { ...p, calCategories: p.calCategories.map((c) => (c.id === change.id ? { ...c, color: change.color! } : c)) };
    case "delete":
      return { ...p, calCategories: p.calCategories.filter((c) => c.id !== change.id), calHidden: p.calHidden.filter((h) => h !== change.id) };
    case "add": {
      const name = cut(change.name);
      if (name === "") return p;
      return { ...p, calCategories: [...p.calCategories, { id: change.id, name, color: change.color }] };
    }
    case "move":
      if (change.id === "" || change.target === "") return p;
      return { ...p, calCategories: moveItem(p.calCategories, change.id, change.target, (c) => c.id) };
  }
}
