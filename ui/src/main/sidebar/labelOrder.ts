import type { Label } from "../../api";

// Labels in display order: their place in `labelOrder`, unknown ones last in their own order; colours from `labelColors`.
export function orderLabels(labels: Label[], order: string[], colors: Record<string, string>): Label[] {
  const place = new Map(order.map((id, i) => [id, i]));
  return labels
    .map((label, i) => ({ label: { ...label, color: colors[label.id] ?? label.color ?? null }, at: place.get(label.id) ?? order.length + i }))
    .sort((a, b) => a.at - b.at)
    .map((x) => x.label);
}
