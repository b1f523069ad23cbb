import { X } from "lucide-react";

import type { Label } from "../api";
import { Tip } from "../core/components";

export function LabelChips({ labels, applied, onRemove }: { labels: Label[]; applied: Set<string>; onRemove: (id: string) => void }) {
  return (
    <>
      {labels
        .filter((l) => applied.has(l.id))
        .map((l) => (
          <span
            key={l.id}
            data-label-chip={l.id}
            className="inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs"
            style={l.color ? { borderColor: l.color, background: `${l.color}1f` } : undefined}
          >
            <span data-raw>{l.name}</span>
            <Tip label="Nuimti žymą">
              <button type="button" aria-label="Nuimti žymą" onClick={() => onRemove(l.id)} className="rounded-full hover:bg-black/10">
                <X className="size-3" />
              </button>
            </Tip>
          </span>
        ))}
    </>
  );
}
