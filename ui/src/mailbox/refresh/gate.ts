// One run at a time: a call while one runs is dropped, not queued.
export interface Gate {
  readonly running: boolean;
  run<T>(work: () => Promise<T>): Promise<T | undefined>;
}

export function createGate(): Gate {
  let running = false;
  return {
    get running() {
      return running;
    },
    async run(work) {
      if (running) return undefined;
      running = true;
      try {
        return await work();
      } finally {
        running = false;
      }
    },
  };
}
