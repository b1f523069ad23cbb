import type { Transport } from "../platform/transport";

export interface SentCall {
  cmd: string;
  args: Record<string, unknown>;
}

// A host that records every call and answers through `answer`.
export function fakeTransport(answer: (call: SentCall) => unknown = () => null) {
  const calls: SentCall[] = [];
  let sink: ((event: string, payload: unknown) => void) | undefined;
  const transport: Transport = {
    label: "main",
    call: async (cmd, args) => {
      const call = { cmd, args };
      calls.push(call);
      return answer(call);
    },
    broadcast: async (event, payload) => sink?.(event, payload),
    subscribe: (s) => {
      sink = s;
    },
  };
  return { transport, calls, deliver: (event: string, payload: unknown) => sink?.(event, payload) };
}
