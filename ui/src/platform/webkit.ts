import type { Transport } from "./transport";

// What the desktop host injects into its own pages at document start.
export interface InjectedBridge {
  readonly label: string;
  call(cmd: string, argsJson: string): Promise<string>;
  onEvent(sink: (event: string, payloadJson: string) => void): void;
}

declare global {
  interface Window {
    __BRINDLET__?: InjectedBridge;
  }
}

export function injectedBridge(): InjectedBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__BRINDLET__;
}

// The host answers every call with {"ok": bool, "value": json}.
function unwrap(replyText: string): unknown {
  const reply = JSON.parse(replyText) as { ok: boolean; value: unknown };
  if (reply.ok) return reply.value;
  throw reply.value;
}

export function webkitTransport(bridge: InjectedBridge): Transport {
  return {
    label: bridge.label,
    call: async (cmd, args) => unwrap(await bridge.call(cmd, JSON.stringify(args))),
    broadcast: async (event, payload) => {
      unwrap(await bridge.call("plugin:event|emit", JSON.stringify({ event, payload: payload ?? null })));
    },
    subscribe: (sink) => bridge.onEvent((event, payloadJson) => sink(event, JSON.parse(payloadJson))),
  };
}
