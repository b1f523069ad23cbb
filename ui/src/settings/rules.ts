// The rules editor's pure parts: the destination value, what is sent, the hidden-tab list.
import type { Rule } from "../api";

export const categories = [
  { key: "people", name: "Žmonės" },
  { key: "info", name: "Pranešimai" },
  { key: "newsletter", name: "Naujienlaiškiai" },
  { key: "other", name: "Kita" },
] as const;

export const destinationOf = (r: Rule) => (r.target ? `${r.action}:${r.target}` : "");

// Label ids may hold ":": only the first one separates the action.
export function splitDestination(value: string): { action: string; target: string } {
  const at = value.indexOf(":");
  return at < 0 ? { action: value, target: "" } : { action: value.slice(0, at), target: value.slice(at + 1) };
}

export const completeRule = (r: Rule) => r.value.trim() !== "" && r.target !== "";
export const rulesToSend = (rules: Rule[]) => rules.filter(completeRule);

export const newRule = (): Rule => ({ id: "", field: "from", value: "", action: "folder", target: "" });

export function setTabShown(hidden: string[], key: string, shown: boolean): string[] {
  if (shown) return hidden.filter((k) => k !== key);
  return hidden.includes(key) ? hidden : [...hidden, key];
}
