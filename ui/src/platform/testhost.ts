import { labelFromQuery, type Transport } from "./transport";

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
  };
}
