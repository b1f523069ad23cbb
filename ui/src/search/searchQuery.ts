// The pure side of search: the folder limit of a remote search, the advanced form and its chips, the merged rows.
import type { Label, Project, ThreadRow } from "../api";

export const isEverywhereKey = (folder: string) => folder === "inbox" || folder === "all" || folder.startsWith("cat:");

export const labelSlug = (name: string) => name.trim().toLowerCase().replace(/[\s/]+/g, "-");

const fixedFolders: Record<string, string> = {
  unread: "is:unread",
  starred: "is:starred",
  sent: "in:sent",
  drafts: "in:drafts",
  trash: "in:trash",
};

export interface FolderScope {
  folder: string;
  everywhere: boolean;
  imap: boolean;
  labels: Pick<Label, "id" | "name">[];
  projects: Pick<Project, "id" | "name">[];
}

// "" searches everywhere; null means the folder has no remote search.
export function folderQuery({ folder, everywhere, imap, labels, projects }: FolderScope): string | null {
  if (imap) return null;
  if (everywhere || isEverywhereKey(folder)) return "";
  if (fixedFolders[folder]) return fixedFolders[folder];
  if (folder.startsWith("label:")) {
    const label = labels.find((l) => `label:${l.id}` === folder);
    return label ? `label:${labelSlug(label.name)}` : null;
  }
  if (folder.startsWith("project:")) {
    const project = projects.find((p) => `project:${p.id}` === folder);
    return project ? `label:${labelSlug(`Folders/${project.name.replace(/\//g, "-")}`)}` : null;
  }
  return null;
}

const joined = (...parts: string[]) => parts.filter((p) => p !== "").join(" ");

// The core answers a longer list search with an error; the search field takes no more.
export const searchMaxChars = 1000;

export const localQuery = (search: string, chips: string[]) => joined(search.trim(), ...chips);

export function remoteQuery(local: string, folder: string | null): string {
  return folder === null ? "" : joined(local, folder);
}

// The remote search waits longer for a two-letter query, which would match far too much.
export function remoteDelay(local: string): number | null {
  const n = [...local].length;
  if (n < 2) return null;
  return n < 3 ? 900 : 400;
}

export const byNewest = <R extends Pick<ThreadRow, "internal_date">>(rows: R[]) => [...rows].sort((a, b) => b.internal_date - a.internal_date);

export function visibleRows<R extends ThreadRow>(local: R[], remote: R[] | null, chips: boolean): R[] {
  if (remote === null) return local;
  if (chips) return remote;
  const shown = new Set(local.map((r) => r.thread_id));
  return [...local, ...byNewest(remote.filter((r) => !shown.has(r.thread_id)))];
}

// A next page adds only threads not yet found.
export function addPage<R extends ThreadRow>(found: R[], page: R[]): R[] {
  const have = new Set(found.map((r) => r.thread_id));
  return byNewest([...found, ...page.filter((r) => !have.has(r.thread_id))]);
}

export const quickFilters: Record<string, string> = {
  "is:unread": "Neperskaityti",
  "is:starred": "Pažymėti vėliavėle",
  "has:attachment": "Su priedais",
  "in:inbox": "Tik gautieji",
  "in:sent": "Išsiųsti",
  "newer_than:7d": "Paskutinė savaitė",
  "newer_than:1m": "Paskutinis mėnuo",
  "newer_than:1y": "Paskutiniai metai",
};

export const periods: { key: string; name: string; days: number }[] = [
  { key: "", name: "Bet kada", days: 0 },
  { key: "1d", name: "1 diena", days: 1 },
  { key: "3d", name: "3 dienos", days: 3 },
  { key: "7d", name: "1 savaitė", days: 7 },
  { key: "14d", name: "2 savaitės", days: 14 },
  { key: "1m", name: "1 mėnuo", days: 30 },
  { key: "2m", name: "2 mėnesiai", days: 61 },
  { key: "6m", name: "6 mėnesiai", days: 183 },
  { key: "1y", name: "1 metai", days: 365 },
];

const unwrap = (value: string) => value.replace(/^\((.*)\)$|^"(.*)"$/, (_, a?: string, b?: string) => a ?? b ?? "");

// The chip text of an operator; `t` translates the words.
export function describeOperator(op: string, t: (text: string) => string = (x) => x): string {
  if (quickFilters[op]) return t(quickFilters[op]);
  if (op.startsWith("-") && !op.includes(":")) return `${t("Be")}: ${op.slice(1)}`;
  const colon = op.indexOf(":");
  if (colon < 0) return op;
  const key = op.slice(0, colon);
  const value = unwrap(op.slice(colon + 1));
  switch (key) {
    case "from":
      return `${t("Nuo")}: ${value}`;
    case "to":
      return `${t("Kam")}: ${value}`;
    case "subject":
      return `${t("Tema")}: ${value}`;
    case "larger":
      return `> ${value}B`;
    case "smaller":
      return `< ${value}B`;
    case "after":
      return `${t("Nuo")} ${value}`;
    case "before":
      return `${t("Iki")} ${value}`;
    case "newer_than": {
      const period = periods.find((p) => p.key === value);
      return `${t("Per")} ${period ? t(period.name) : value}`;
    }
    default:
      return op;
  }
}

export type Where = "here" | "all" | "in:inbox" | "in:sent" | "in:trash";

export interface SearchForm {
  from: string;
  to: string;
  subject: string;
  words: string;
  without: string;
  sizeOp: "larger" | "smaller";
  size: string;
  unit: "M" | "K";
  period: string;
  date: string; // YYYY-MM-DD, empty for today
  where: Where;
  attachment: boolean;
  unread: boolean;
  starred: boolean;
  kept: string[]; // chips the form cannot show
}

export const emptyForm = (): SearchForm => ({
  from: "",
  to: "",
  subject: "",
  words: "",
  without: "",
  sizeOp: "larger",
  size: "",
  unit: "M",
  period: "",
  date: "",
  where: "here",
  attachment: false,
  unread: false,
  starred: false,
  kept: [],
});

export function formFromChips(chips: string[], words: string, everywhere: boolean, canLimit: boolean): SearchForm {
  const form = emptyForm();
  form.words = words;
  form.where = everywhere || !canLimit ? "all" : "here";
  const without: string[] = [];
  for (const chip of chips) {
    const field = /^(from|to|subject):(.*)$/.exec(chip);
    const size = /^(larger|smaller):(\d+(?:\.\d+)?)([mk])$/i.exec(chip);
    const newer = /^newer_than:(.+)$/.exec(chip);
    if (field) form[field[1] as "from" | "to" | "subject"] = unwrap(field[2]);
    else if (chip.startsWith("-") && !chip.includes(":")) without.push(chip.slice(1));
    else if (size) {
      form.sizeOp = size[1].toLowerCase() as "larger" | "smaller";
      form.size = size[2];
      form.unit = size[3].toUpperCase() as "M" | "K";
    } else if (newer && periods.some((p) => p.key === newer[1] && p.key !== "")) form.period = newer[1];
    else if (chip === "in:inbox" || chip === "in:sent" || chip === "in:trash") form.where = chip;
    else if (chip === "has:attachment") form.attachment = true;
    else if (chip === "is:unread") form.unread = true;
    else if (chip === "is:starred") form.starred = true;
    else form.kept.push(chip);
  }
  form.without = without.join(" ");
  return form;
}

const fieldValue = (value: string) => {
  const clean = value.trim().replace(/[()[\]{}<>]/g, " ").replace(/\s+/g, " ").trim();
  return clean.includes(" ") ? `(${clean})` : clean;
};

const ymd = (d: Date) => `${d.getFullYear()}/${String(d.getMonth() + 1).padStart(2, "0")}/${String(d.getDate()).padStart(2, "0")}`;

function dayOf(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

const shifted = (d: Date, days: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);

export function chipsFromForm(form: SearchForm): { chips: string[]; everywhere: boolean } {
  const chips: string[] = [];
  for (const key of ["from", "to", "subject"] as const) if (form[key].trim() !== "") chips.push(`${key}:${fieldValue(form[key])}`);
  for (const word of form.without.split(/\s+/)) {
    const bare = word.replace(/^-+/, "");
    if (bare !== "") chips.push(`-${bare}`);
  }
  const size = Number(form.size.replace(",", "."));
  if (form.size.trim() !== "" && Number.isFinite(size) && size > 0) chips.push(`${form.sizeOp}:${Math.round(size * 10) / 10}${form.unit}`);
  const period = periods.find((p) => p.key === form.period);
  if (period && period.days > 0) {
    const day = dayOf(form.date);
    if (day) chips.push(`after:${ymd(shifted(day, -period.days))}`, `before:${ymd(shifted(day, period.days + 1))}`);
    else chips.push(`newer_than:${period.key}`);
  }
  if (form.where.startsWith("in:")) chips.push(form.where);
  if (form.attachment) chips.push("has:attachment");
  if (form.unread) chips.push("is:unread");
  if (form.starred) chips.push("is:starred");
  for (const chip of form.kept) if (!chips.includes(chip)) chips.push(chip);
  return { chips, everywhere: form.where !== "here" };
}
