import type { Clock } from "./clock";

// Gathers ids until `quietMs` pass without a new one, then hands the set over once.
export function createBatcher(clock: Clock, quietMs: number, flush: (ids: Set<string>) => void) {
  let pending = new Set<string>();
  let timer: unknown = null;
  return {
    add(id: string) {
      pending.add(id);
      if (timer !== null) clock.clearTimeout(timer);
      timer = clock.setTimeout(() => {
        timer = null;
        const ids = pending;
        pending = new Set();
        flush(ids);
      }, quietMs);
    },
    cancel() {
      if (timer !== null) clock.clearTimeout(timer);
      timer = null;
      pending = new Set();
    },
  };
}
