// The label manager's save, the folder suggestions and the folder assignment after a save.
import type { Api, Label, Project, ProjectSuggestion } from "../../api";
import { errorText } from "../../core/format";
import type { Clock } from "../../mailbox/refresh/clock";

export interface LabelRow {
  id: string;
  name: string;
  was: string;
  color?: string | null;
}

export const labelRows = (labels: Label[]): LabelRow[] => labels.map((l) => ({ id: l.id, name: l.name, was: l.name, color: l.color }));

// Deletes first, then renames, in order; the first failure stops the rest and is returned.
export async function saveLabels(api: Pick<Api, "deleteLabel" | "renameLabel">, opened: LabelRow[], rows: LabelRow[]): Promise<{ order: string[] } | { error: string }> {
  const kept = new Set(rows.map((r) => r.id));
  try {
    for (const gone of opened.filter((r) => !kept.has(r.id))) await api.deleteLabel(gone.id);
    for (const row of rows) {
      const name = row.name.trim();
      if (name !== "" && name !== row.was) await api.renameLabel(row.id, name);
    }
  } catch (e) {
    return { error: errorText(e) };
  }
  return { order: rows.map((r) => r.id) };
}

export const emptyProject = (): Project => ({ id: 0, name: "", description: "", threads: 0 });

const nameKey = (name: string) => name.trim().toLowerCase();

// Suggestions as new rows; when adding, a name already present (in any case) is skipped.
export function withSuggestions(rows: Project[], found: ProjectSuggestion[], replace: boolean): Project[] {
  const fresh = found.map((f) => ({ ...emptyProject(), name: f.name, description: f.description }));
  if (replace) return fresh;
  const have = new Set(rows.map((r) => nameKey(r.name)));
  const added: Project[] = [];
  for (const row of fresh) {
    if (have.has(nameKey(row.name))) continue;
    have.add(nameKey(row.name));
    added.push(row);
  }
  return [...rows, ...added];
}

export const rowsToSave = (rows: Project[]) => rows.filter((r) => r.name.trim() !== "").map((r) => ({ ...r, name: r.name.trim() }));

export const assignLimit = (firstFolders: boolean, reassign: boolean) => (firstFolders || reassign ? 200 : 60);
export const assignPollMs = 300;

export interface AssignDeps {
  api: Pick<Api, "assignProjects">;
  clock: Clock;
  running: () => boolean;
  setRunning: (on: boolean) => void;
}

// Waits for a running assignment to end, then runs one.
export async function runAssignment({ api, clock, running, setRunning }: AssignDeps, limit: number): Promise<number> {
  while (running()) await new Promise((resolve) => clock.setTimeout(() => resolve(null), assignPollMs));
  setRunning(true);
  try {
    return await api.assignProjects(limit);
  } finally {
    setRunning(false);
  }
}
