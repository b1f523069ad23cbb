// The label picker's filter, create and Enter rules.
import type { Label } from "../api";

export const labelFilter = (text: string) => text.trim().toLowerCase();
export const matchingLabels = (labels: Label[], filter: string) => labels.filter((l) => l.name.toLowerCase().includes(filter));
export const offersCreate = (labels: Label[], filter: string) => filter !== "" && !labels.some((l) => l.name.toLowerCase() === filter);

export type EnterAction = { kind: "toggle"; label: Label } | { kind: "create" } | null;

export function enterAction(labels: Label[], filter: string): EnterAction {
  if (filter === "") return null;
  const matches = matchingLabels(labels, filter);
  if (matches.length === 1) return { kind: "toggle", label: matches[0] };
  return offersCreate(labels, filter) ? { kind: "create" } : null;
}

export const quoted = (name: string, lang: string) => (lang === "lt" ? `„${name}“` : `“${name}”`);
