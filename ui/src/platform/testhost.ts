import { labelFromQuery, type MenuEntry, type MenuPoint, type Transport } from "./transport";

// The test host serves the pages over loopback HTTP and gives them its token in the URL.
export function testhostToken(location: Location): string | null {
  return new URLSearchParams(location.search).get("token");
}

async function post(path: string, token: string, body: unknown): Promise<Response> {
  return fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Token": token },
    body: JSON.stringify(body ?? null),
  });
}

async function answer(response: Response): Promise<unknown> {
  const text = await response.text();
  const value: unknown = text === "" ? null : JSON.parse(text);
  if (response.ok) return value;
  throw value;
}

const zoomCommand = "plugin:webview|set_webview_zoom";

// A browser page has no web-view zoom; CSS zoom on the root gives the same layout.
function zoomRoot(cmd: string, args: Record<string, unknown>): void {
  if (cmd === zoomCommand && typeof args.value === "number") document.documentElement.style.zoom = String(args.value);
}

// A browser page has no native menus: the entries are shown in the page, as plain elements
// outside the view's own tree, and the first click, Escape or press elsewhere answers.
function pageMenu(entries: MenuEntry[], at: MenuPoint): Promise<string | null> {
  return new Promise((resolve) => {
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    menu.dataset.hostMenu = "";
    Object.assign(menu.style, { position: "fixed", left: `${at.x}px`, top: `${at.y}px`, zIndex: "2147483647", background: "Canvas", color: "CanvasText", border: "1px solid GrayText", padding: "2px 0" });
    const done = (id: string | null) => {
      menu.remove();
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onOutside, true);
      resolve(id);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      done(null);
    };
    const onOutside = (e: PointerEvent) => {
      if (!menu.contains(e.target as Node)) done(null);
    };
    for (const entry of entries) {
      const item = document.createElement("button");
      item.type = "button";
      item.setAttribute("role", "menuitem");
      item.dataset.menuId = entry.id;
      item.textContent = entry.text;
      Object.assign(item.style, { display: "block", width: "100%", textAlign: "left", padding: "4px 12px" });
      item.addEventListener("click", () => done(entry.id));
      menu.append(item);
    }
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onOutside, true);
    document.body.append(menu);
  });
}

export function testhostTransport(location: Location, token: string): Transport {
  const label = labelFromQuery(location.search);
  return {
    label,
    call: async (cmd, args) => {
      zoomRoot(cmd, args);
      return answer(await post(`/invoke/${encodeURIComponent(cmd)}?label=${encodeURIComponent(label)}`, token, args));
    },
    broadcast: async (event, payload) => {
      await answer(await post(`/emit/${encodeURIComponent(event)}`, token, payload));
    },
    subscribe: (sink) => {
      const source = new EventSource(`/events?token=${encodeURIComponent(token)}&label=${encodeURIComponent(label)}`);
      source.onmessage = (message: MessageEvent<string>) => {
        const record = JSON.parse(message.data) as { event: string; payload: unknown };
        sink(record.event, record.payload);
      };
    },
    popupMenu: pageMenu,
  };
}
