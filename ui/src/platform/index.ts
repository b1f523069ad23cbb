// The page's only view of its host: commands, events, the current window, zoom,
// file dialogs and the version. Nothing else in the front end reaches the host.
import { testhostToken, testhostTransport } from "./testhost";
import type { MenuEntry, MenuPoint, Transport } from "./transport";
import { injectedBridge, webkitTransport } from "./webkit";

export type { MenuEntry, MenuPoint } from "./transport";

export interface EventRecord<T = unknown> {
  event: string;
  payload: T;
}
export type Unlisten = () => void;

export interface HostWindow {
  readonly label: string;
  theme(): Promise<"light" | "dark" | null>;
  // Null lets the frame follow the desktop again.
  setTheme(theme: "light" | "dark" | null): Promise<void>;
  close(): Promise<void>;
  setBadgeCount(count?: number): Promise<void>;
  // A PNG (base64) drawn over the taskbar icon; null clears it.
  setOverlayIcon(pngBase64: string | null): Promise<void>;
  // Moves the window with the pointer, from a press on a drag region.
  startDragging(): Promise<void>;
  // Logical pixels.
  setSize(width: number, height: number): Promise<void>;
  // The work area in physical pixels and the scale factor; null without a monitor.
  currentMonitor(): Promise<MonitorInfo | null>;
  // Physical pixels.
  setPosition(x: number, y: number): Promise<void>;
}

export interface MonitorInfo {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
}
export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

const noHost = "Programa paleista ne programos lange";

function chooseTransport(): Transport | null {
  const bridge = injectedBridge();
  if (bridge) return webkitTransport(bridge);
  const token = typeof location === "undefined" ? null : testhostToken(location);
  return token ? testhostTransport(location, token) : null;
}

let transport: Transport | null | undefined;
const listeners = new Map<string, Set<(record: EventRecord) => void>>();

function attach(next: Transport | null): Transport | null {
  transport = next;
  next?.subscribe((event, payload) => {
    for (const handler of [...(listeners.get(event) ?? [])]) {
      // A failing handler is reported on its own and keeps no other from the event.
      try {
        handler({ event, payload });
      } catch (failure) {
        setTimeout(() => {
          throw failure;
        });
      }
    }
  });
  return next;
}

function host(): Transport | null {
  return transport === undefined ? attach(chooseTransport()) : transport;
}

// Lets tests install a transport of their own; the page never calls it.
export function setTransportForTests(next: Transport | null): void {
  listeners.clear();
  attach(next);
}

// True when the page runs inside one of the program's windows.
export function hasBridge(): boolean {
  return host() !== null;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const t = host();
  return t ? (t.call(cmd, args) as Promise<T>) : Promise.reject(noHost);
}

export async function listen<T = unknown>(event: string, handler: (record: EventRecord<T>) => void): Promise<Unlisten> {
  host();
  const set = listeners.get(event) ?? new Set();
  listeners.set(event, set);
  const entry = handler as (record: EventRecord) => void;
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  const t = host();
  return t ? t.broadcast(event, payload ?? null) : Promise.reject(noHost);
}

export function currentWindow(): HostWindow {
  const label = host()?.label ?? "main";
  return {
    label,
    theme: () => invoke<"light" | "dark" | null>("plugin:window|theme", { label }),
    setTheme: (theme) => invoke<void>("plugin:window|set_theme", { label, value: theme }),
    close: () => invoke<void>("plugin:window|close", { label }),
    setBadgeCount: (count) => invoke<void>("plugin:window|set_badge_count", { label, value: count ?? null }),
    setOverlayIcon: (png) => invoke<void>("plugin:window|set_overlay_icon", { label, value: png }),
    startDragging: () => invoke<void>("plugin:window|start_dragging", { label }),
    setSize: (width, height) => invoke<void>("plugin:window|set_size", { label, value: { width, height } }),
    currentMonitor: () => invoke<MonitorInfo | null>("plugin:window|current_monitor", { label }),
    setPosition: (x, y) => invoke<void>("plugin:window|set_position", { label, value: { x, y } }),
  };
}

// The host tells a window when it gains the keyboard focus.
export function onWindowFocus(handler: () => void): Promise<Unlisten> {
  return listen("window-focus", () => handler());
}

// A native pop-up menu of the current window with its top-left corner at `at`; answers the
// chosen entry's id, or null when the menu is dismissed.
export function popupMenu(entries: MenuEntry[], at: MenuPoint): Promise<string | null> {
  const t = host();
  if (!t) return Promise.reject(noHost);
  if (t.popupMenu) return t.popupMenu(entries, at);
  return t.call("plugin:menu|popup", { items: entries, x: Math.round(at.x), y: Math.round(at.y) }) as Promise<string | null>;
}

export function setZoom(factor: number): Promise<void> {
  return invoke("plugin:webview|set_webview_zoom", { value: factor });
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

export function appVersion(): Promise<string> {
  return invoke("plugin:app|version");
}

export interface DragDropEvent {
  kind: "enter" | "over" | "drop" | "leave";
  paths: string[];
}

// Files dragged onto the window from the desktop; the host sends each stage.
export function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  return listen<DragDropEvent>("drag-drop", (record) => handler(record.payload));
}
