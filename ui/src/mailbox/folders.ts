// Folder keys of the main window: the nine mail folders, labels, the user's folders and the inbox categories.
import { isMember, narrowTo } from "../core/closedSet";

export const navKeys = ["inbox", "unread", "starred", "sent", "drafts", "snoozed", "scheduled", "all", "trash"] as const;
export type NavKey = (typeof navKeys)[number];

export const categoryKeys = ["people", "info", "newsletter", "other"] as const;
export type CategoryKey = (typeof categoryKeys)[number];

export type FolderKey = NavKey | `label:${string}` | `project:${string}` | `cat:${CategoryKey}`;

export const navNames: Record<NavKey, string> = {
  inbox: "Gautieji",
  unread: "Neperskaityti",
  starred: "Pažymėti",
  sent: "Išsiųsti",
  drafts: "Juodraščiai",
  snoozed: "Atidėti",
  scheduled: "Suplanuoti",
  all: "Visi laiškai",
  trash: "Šiukšlinė",
};

// Rows shown only with "Daugiau" open or while current.
export const moreKeys: ReadonlySet<NavKey> = new Set(["snoozed", "scheduled", "all", "trash"]);
export const mutedCountKeys: ReadonlySet<string> = new Set(["drafts", "snoozed", "scheduled", "starred"]);

export const categoryBadge: Record<CategoryKey, string> = {
  people: "Žmonės",
  info: "Pranešimas",
  newsletter: "Naujienlaiškis",
  other: "Kita",
};
export const categoryTab: Record<CategoryKey, string> = {
  people: "Žmonės",
  info: "Pranešimai",
  newsletter: "Naujienlaiškiai",
  other: "Kita",
};

const asCategoryOrNull = (value: unknown): CategoryKey | null => (isMember(categoryKeys, value) ? value : null);

// A row's category as the list shows it: "reply" counts as people.
export function rowCategory(category: string | null | undefined): CategoryKey | null {
  return category === "reply" ? "people" : asCategoryOrNull(category);
}

const asNav = narrowTo(navKeys, "inbox");

// Any outside text as a folder key; "cat:reply" becomes "cat:people", unknown texts the inbox.
export function asFolderKey(value: unknown): FolderKey {
  if (typeof value !== "string") return "inbox";
  if (value === "cat:reply") return "cat:people";
  if (value.startsWith("cat:")) {
    const category = asCategoryOrNull(value.slice(4));
    return category ? `cat:${category}` : "inbox";
  }
  if (/^label:.+/.test(value)) return value as FolderKey;
  if (/^project:.+/.test(value)) return value as FolderKey;
  return asNav(value);
}

export const isCategoryKey = (key: FolderKey): key is `cat:${CategoryKey}` => key.startsWith("cat:");
// The inbox and its category tabs: one view, so a search stays when the tab changes.
export const inboxTab = (key: FolderKey) => key === "inbox" || isCategoryKey(key);

// "scheduled", labels and the user's folders belong to one account and have no unified list.
export function allowedInUnified(key: FolderKey): boolean {
  return key !== "scheduled" && !key.startsWith("label:") && !key.startsWith("project:");
}
