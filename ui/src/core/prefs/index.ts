export {
  listWidths,
  makePrefDefaults,
  mergePrefs,
  prefDefaults,
  quickReplyDefaults,
  type CalCategory,
  type Focus,
  type PrefKey,
  type Prefs,
  type QuickReply,
} from "./Prefs";
export {
  asAiTone,
  asDateFormat,
  asDensity,
  asListWidth,
  asMarkRead,
  asNotifyWhich,
  asReadingPane,
  asRemoteImages,
  asTextSize,
  asTheme,
  asTimeFormat,
  type AiTone,
  type DateFormat,
  type Density,
  type ListWidth,
  type MarkRead,
  type NotifyWhich,
  type ReadingPane,
  type RemoteImages,
  type TextSize,
  type Theme,
  type TimeFormat,
} from "./choices";
export { isFocusActive, notifyMuteReason, withinNotifyHours } from "./notify";
export { draftStore, readStorage, writeStorage, removeStorage, clearStorage, readJson, writeJson } from "./storage";
export { PrefsProvider, usePrefs, type PrefsContextValue } from "./PrefsProvider";
export { createPrefsSaver, type PrefsStore, type LockRunner } from "./prefsSaver";
