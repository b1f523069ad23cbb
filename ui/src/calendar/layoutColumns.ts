// Side-by-side columns for one day's timed events: clusters of overlapping events share a column count.
export interface Placed<T> {
  item: T;
  col: number;
  cols: number;
}

export function layoutColumns<T extends { start: number; end: number }>(events: T[]): Placed<T>[] {
  const sorted = [...events].sort((a, b) => a.start - b.start || b.end - a.end);
  const out: Placed<T>[] = [];
  let cluster: Placed<T>[] = [];
  let latest = -Infinity;
  const close = () => {
    const cols = Math.max(1, ...cluster.map((p) => p.col + 1));
    for (const p of cluster) p.cols = cols;
    cluster = [];
  };
  for (const item of sorted) {
    if (cluster.length > 0 && item.start >= latest) close();
    const used = new Set(cluster.filter((p) => p.item.end > item.start).map((p) => p.col));
    let col = 0;
    while (used.has(col)) col++;
    const placed = { item, col, cols: 1 };
    cluster.push(placed);
    out.push(placed);
    latest = Math.max(latest, item.end);
  }
  if (cluster.length > 0) close();
  return out;
}
