// Saves one window's preference changes as read-modify-write: read the stored object fresh, lay this
// window's unsaved keys over it, write it. One save runs at a time per window, and all windows of the
// origin take turns through one lock, so windows that change different keys never undo each other.
import type { Prefs } from "./Prefs";

export interface PrefsStore {
  getPrefs(): Promise<unknown>;
  savePrefs(prefs: unknown): Promise<unknown>;
}

export type LockRunner = <T>(name: string, task: () => Promise<T>) => Promise<T>;

interface Pending {
  value: unknown;
  // Bumped on every change of the key, so a save that carried an older value leaves the newer one pending.
  version: number;
}

export interface PrefsSaver {
  change(key: string, value: unknown): void;
  // Values changed in this window that no successful save has carried yet.
  pendingValues(): Record<string, unknown>;
  // Resolves when no save runs or waits.
  idle(): Promise<void>;
}

export function navigatorLocks(): LockRunner {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks) return (_name, task) => task();
  return (name, task) => locks.request(name, task) as Promise<Awaited<ReturnType<typeof task>>>;
}

export function createPrefsSaver(store: PrefsStore, defaults: Prefs, lock: LockRunner = navigatorLocks()): PrefsSaver {
  const pending = new Map<string, Pending>();
  let version = 0;
  let running: Promise<void> | null = null;
  let changedWhileRunning = false;

  const pendingValues = () => Object.fromEntries([...pending].map(([key, entry]) => [key, entry.value]));

  const saveOnce = () =>
    lock("prefs", async () => {
      let stored: unknown;
      try {
        stored = await store.getPrefs();
      } catch {
        return; // Without the stored object a save could overwrite it; the keys ride along with the next one.
      }
      const carried = new Map(pending);
      const base = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
      const object = { ...defaults, ...base, ...pendingValues() };
      try {
        await store.savePrefs(object);
      } catch {
        return;
      }
      for (const [key, entry] of carried) if (pending.get(key)?.version === entry.version) pending.delete(key);
    });

  const run = async () => {
    do {
      changedWhileRunning = false;
      await saveOnce().catch(() => undefined);
    } while (changedWhileRunning && pending.size > 0);
    running = null;
  };

  return {
    change(key, value) {
      pending.set(key, { value, version: ++version });
      if (running) changedWhileRunning = true;
      else running = run();
    },
    pendingValues,
    idle: () => running ?? Promise.resolve(),
  };
}
