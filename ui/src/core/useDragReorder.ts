// Reordering rows by dragging: starts after 5 px, targets rows of the same kind, swallows the click after a drop.
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

export interface DragState {
  kind: string;
  id: string;
  target: string | null;
}

// The list with `id` taken out and put in at the target's former index.
export function moveItem<T>(list: T[], id: string, target: string, key: (item: T) => string): T[] {
  const from = list.findIndex((x) => key(x) === id);
  const to = list.findIndex((x) => key(x) === target);
  if (from < 0 || to < 0 || from === to) return list;
  const next = [...list];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

const threshold = 5;

export function swallowNextClick(win: Window = window): void {
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
  };
  win.addEventListener("click", swallow, { capture: true, once: true });
  win.setTimeout(() => win.removeEventListener("click", swallow, { capture: true }), 50);
}

// Rows carry `data-drag-kind` and `data-drag-id`; `onDrop` gets the kind, the dragged id and the target id.
export function useDragReorder(onDrop: (kind: string, id: string, target: string) => void, enabled = true) {
  const [drag, setDrag] = useState<DragState | null>(null);
  const start = useRef<{ kind: string; id: string; x: number; y: number; moving: boolean } | null>(null);
  const drop = useRef(onDrop);
  drop.current = onDrop;

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const s = start.current;
      if (!s) return;
      if (!s.moving && Math.hypot(e.clientX - s.x, e.clientY - s.y) < threshold) return;
      s.moving = true;
      const under = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>(`[data-drag-kind="${s.kind}"]`);
      setDrag({ kind: s.kind, id: s.id, target: under?.dataset.dragId ?? null });
    };
    const up = (e: PointerEvent) => {
      const s = start.current;
      start.current = null;
      if (!s?.moving) return;
      const under = document.elementFromPoint(e.clientX, e.clientY)?.closest<HTMLElement>(`[data-drag-kind="${s.kind}"]`);
      const target = under?.dataset.dragId;
      setDrag(null);
      swallowNextClick();
      if (target && target !== s.id) drop.current(s.kind, s.id, target);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, []);

  const onPointerDown = useCallback(
    (kind: string, id: string) => (e: ReactPointerEvent) => {
      if (!enabled || e.button !== 0) return;
      start.current = { kind, id, x: e.clientX, y: e.clientY, moving: false };
    },
    [enabled],
  );

  return { drag, onPointerDown };
}
