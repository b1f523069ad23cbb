// A bounded shortest edit script (Myers' O(ND)), so an AI or grammar change that edits only some
// words can be applied inside the formatted elements instead of replacing them.
export interface Span {
  start: number;
  end: number;
  insert: string;
}

// Spans turning `a` into `b`, or null when more than `maxD` edits are needed.
export function editSpans(a: string, b: string, maxD: number): Span[] | null {
  const n = a.length;
  const m = b.length;
  const offset = maxD + 1;
  const v = new Int32Array(2 * maxD + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= maxD && found < 0; d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a.charCodeAt(x) === b.charCodeAt(y)) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  // Walk back from the end, collecting single edits, then merge neighbours into spans.
  const edits: { at: number; insert: string; del: number }[] = [];
  let x = n;
  let y = m;
  for (let d = found; d > 0; d--) {
    const prev = trace[d];
    const k = x - y;
    const down = k === -d || (k !== d && prev[offset + k - 1] < prev[offset + k + 1]);
    const pk = down ? k + 1 : k - 1;
    const px = prev[offset + pk];
    const py = px - pk;
    while (x > px + (down ? 0 : 1) && y > py + (down ? 1 : 0)) {
      x--;
      y--;
    }
    if (down) edits.push({ at: px, insert: b[py], del: 0 });
    else edits.push({ at: px, insert: "", del: 1 });
    x = px;
    y = py;
  }
  edits.reverse();
  const spans: Span[] = [];
  for (const e of edits) {
    const last = spans[spans.length - 1];
    if (last && last.end === e.at) {
      last.end += e.del;
      last.insert += e.insert;
    } else spans.push({ start: e.at, end: e.at + e.del, insert: e.insert });
  }
  return spans;
}

export const diffBound = (oldLength: number) => Math.max(40, Math.round(0.3 * oldLength));

// The spans of a small change, or null when the change is too large to keep the formatting.
export function boundedSpans(a: string, b: string): Span[] | null {
  const spans = editSpans(a, b, diffBound(a.length));
  if (!spans) return null;
  const changed = spans.reduce((sum, s) => sum + (s.end - s.start) + s.insert.length, 0);
  return changed > Math.max(24, 0.25 * a.length) ? null : spans;
}
