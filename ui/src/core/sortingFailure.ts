// A failed automatic sorting, kept until the sorting setting has shown it once: the background
// refresh shows no error, and the core does not ask the AI again for a while after one.
import { readStorage, removeStorage, writeStorage } from "./prefs/storage";

const key = "bq-sorting-failed";

export const noteSortingFailure = (text: string) => writeStorage(key, text);
export const lastSortingFailure = (): string | null => readStorage(key);
export const forgetSortingFailure = () => removeStorage(key);
