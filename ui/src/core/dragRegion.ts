import type { MouseEvent } from "react";

import { currentWindow, hasBridge } from "../platform";

// A press on a header (not on its buttons or fields) moves the window.
export function startDragging(e: MouseEvent): void {
  if (e.button !== 0 || !hasBridge()) return;
  if ((e.target as HTMLElement).closest("button, input, a, [role=menuitem]")) return;
  currentWindow().startDragging().catch(() => undefined);
}
