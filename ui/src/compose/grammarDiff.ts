// The word diff of the grammar panel: tokens at white space (runs kept), longest common subsequence.
export type RunKind = "same" | "deleted" | "inserted";
export interface Run {
  kind: RunKind;
  text: string;
}

export const maxCells = 4_000_000;

export const tokens = (text: string) => text.match(/\s+|\S+/g) ?? [];

function push(runs: Run[], kind: RunKind, text: string): void {
  const last = runs[runs.length - 1];
  if (last?.kind === kind) last.text += text;
  else runs.push({ kind, text });
}

export function wordDiff(from: string, to: string): Run[] {
  const a = tokens(from);
  const b = tokens(to);
  if (a.length * b.length > maxCells) return to === "" ? [] : [{ kind: "inserted", text: to }];
  // Tokens as integers: the table fill compares numbers, not strings (bench/ui_editor.mjs).
  const ids = new Map<string, number>();
  const idOf = (t: string) => ids.get(t) ?? (ids.set(t, ids.size), ids.size - 1);
  const ia = Int32Array.from(a, idOf);
  const ib = Int32Array.from(b, idOf);
  const w = b.length + 1;
  // lcs[i][j]: common length of a[i..] and b[j..].
  const lcs = new Uint32Array((a.length + 1) * w);
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--)
      lcs[i * w + j] = ia[i] === ib[j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
  const runs: Run[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      push(runs, "same", a[i]);
      i++;
      j++;
    } else if (i < a.length && (j >= b.length || lcs[(i + 1) * w + j] >= lcs[i * w + j + 1])) {
      push(runs, "deleted", a[i++]);
    } else push(runs, "inserted", b[j++]);
  }
  return runs;
}

export const insertedCount = (runs: readonly Run[]) => runs.filter((r) => r.kind === "inserted").length;

// The check found nothing when the answer is the text apart from outer white space.
export const noFixes = (text: string, answer: string) => text.trim() === answer.trim();
