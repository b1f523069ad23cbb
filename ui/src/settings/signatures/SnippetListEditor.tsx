// A reorderable list of name + body pairs: templates, and the AI quick-reply buttons.
import { GripVertical, Plus, X } from "lucide-react";
import { useId } from "react";

import type { Snippet } from "../../api";
import { Button, cn, Tip } from "../../core/components";
import { moveItem, useDragReorder } from "../../core/useDragReorder";
import { inputClass } from "../widgets";

export function SnippetListEditor({ items, onChange, namePlaceholder, bodyPlaceholder, addLabel }: { items: Snippet[]; onChange: (list: Snippet[]) => void; namePlaceholder: string; bodyPlaceholder: string; addLabel: string }) {
  const kind = useId();
  const keyed = items.map((item, i) => ({ item, key: String(i) }));
  const { drag, onPointerDown } = useDragReorder((_, id, target) => onChange(moveItem(keyed, id, target, (x) => x.key).map((x) => x.item)), items.length > 1);
  const edit = (i: number, patch: Partial<Snippet>) => onChange(items.map((x, j) => (j === i ? { ...x, ...patch } : x)));
  return (
    <div className="space-y-2" data-snippet-list>
      {items.map((item, i) => (
        <div
          key={i}
          data-drag-kind={kind}
          data-drag-id={String(i)}
          data-snippet={i}
          className={cn("space-y-2 rounded-md border border-border p-2", drag?.id === String(i) && "opacity-50", drag?.target === String(i) && drag.id !== String(i) && "ring-1 ring-primary")}
        >
          <div className="flex items-center gap-2">
            {items.length > 1 && (
              <Tip label="Tempk, kad pakeistum eilę">
                <span className="cursor-grab text-muted-foreground" onPointerDown={onPointerDown(kind, String(i))}>
                  <GripVertical className="size-4" />
                </span>
              </Tip>
            )}
            <input data-snippet-name value={item.name} placeholder={namePlaceholder} onChange={(e) => edit(i, { name: e.currentTarget.value })} className={inputClass} />
            <Button variant="ghost" size="icon-sm" aria-label="Pašalinti" title="Pašalinti" onClick={() => onChange(items.filter((_, j) => j !== i))}>
              <X />
            </Button>
          </div>
          <textarea data-snippet-body rows={3} value={item.body} placeholder={bodyPlaceholder} onChange={(e) => edit(i, { body: e.currentTarget.value })} className={inputClass} />
        </div>
      ))}
      <Button size="sm" variant="outline" onClick={() => onChange([...items, { name: "", body: "" }])}>
        <Plus />
        {addLabel}
      </Button>
    </div>
  );
}
