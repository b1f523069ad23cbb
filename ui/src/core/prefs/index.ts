export * from "./Prefs";
export * from "./notify";
export { draftStore, readStorage, writeStorage, removeStorage, clearStorage, readJson, writeJson } from "./storage";
export { PrefsProvider, usePrefs, type PrefsContextValue } from "./PrefsProvider";
export { createPrefsSaver, type PrefsStore, type LockRunner } from "./prefsSaver";
