// Local storage of the web view: every failure counts as an absent value, and a failed write is dropped.
function store(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStorage(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    // Full or missing storage: the value lives only in this page.
  }
}

export function removeStorage(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    // Nothing to remove from a storage that cannot be reached.
  }
}

export function clearStorage(): void {
  try {
    store()?.clear();
  } catch {
    // As above.
  }
}

export function readJson<T = unknown>(key: string): T | null {
  const text = readStorage(key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeStorage(key, JSON.stringify(value));
}

const draftPrefix = "draft:";
const draftSuffixes = ["", ":meta", ":img", ":files"];

// Unsent text of the composers, kept across reloads of the window.
export const draftStore = {
  get: <T = unknown>(key: string): T | null => readJson<T>(draftPrefix + key),
  set: (key: string, value: unknown): void => writeJson(draftPrefix + key, value),
  removeOne: (key: string): void => removeStorage(draftPrefix + key),
  remove: (key: string): void => {
    for (const suffix of draftSuffixes) removeStorage(draftPrefix + key + suffix);
  },
};
