// The one channel between a page and its host. Each host kind supplies a
// transport; everything above it is shared.

export interface Transport {
  // The calling window's label ("main", "pop-…", "reminder").
  readonly label: string;
  // Runs a core command or a framework command ("plugin:…"); rejects with the error value.
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Broadcasts an event to every window, this one included.
  broadcast(event: string, payload: unknown): Promise<void>;
  // Receives every event delivered to this window.
  subscribe(sink: (event: string, payload: unknown) => void): void;
  // A host without native menus shows pop-up menus itself; the others get "plugin:menu|popup".
  popupMenu?(entries: MenuEntry[], at: MenuPoint): Promise<string | null>;
}

export interface MenuEntry {
  id: string;
  text: string;
}

// Page pixels from the window's top-left corner.
export interface MenuPoint {
  x: number;
  y: number;
}

// Mirrors the core's own labelling of the windows it opens.
export function labelFromQuery(search: string): string {
  const query = new URLSearchParams(search);
  const kind = query.get("w") ?? "";
  if (kind === "") return "main";
  if (kind === "reminder") return "reminder";
  const kept = (query.get("id") ?? "").replace(/[^A-Za-z0-9_-]/g, "").slice(0, 60);
  return `pop-${kind}-${kept}`;
}
