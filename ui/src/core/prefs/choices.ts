// The preferences whose value is one of a few texts. An outside value (the stored object,
// local storage) is narrowed once; it falls back to the member that the program reads any
// other value as, which is not always the default.
import { narrowTo } from "../closedSet";

const themes = ["system", "light", "dark"] as const;
export type Theme = (typeof themes)[number];
export const asTheme = narrowTo(themes, "system");

const densities = ["comfortable", "compact"] as const;
export type Density = (typeof densities)[number];
export const asDensity = narrowTo(densities, "comfortable");

const notifyLevels = ["people", "important", "all"] as const;
export type NotifyWhich = (typeof notifyLevels)[number];
export const asNotifyWhich = narrowTo(notifyLevels, "important");

// Any other value leaves an opened thread unread.
const markReadModes = ["open", "delay", "manual"] as const;
export type MarkRead = (typeof markReadModes)[number];
export const asMarkRead = narrowTo(markReadModes, "manual");

const remoteImageModes = ["always", "ask"] as const;
export type RemoteImages = (typeof remoteImageModes)[number];
export const asRemoteImages = narrowTo(remoteImageModes, "always");

const aiTones = ["formal", "friendly", "short"] as const;
export type AiTone = (typeof aiTones)[number];
export const asAiTone = narrowTo(aiTones, "formal");

const textSizes = ["small", "normal", "large", "xlarge"] as const;
export type TextSize = (typeof textSizes)[number];
export const asTextSize = narrowTo(textSizes, "normal");

const readingPanes = ["right", "full"] as const;
export type ReadingPane = (typeof readingPanes)[number];
export const asReadingPane = narrowTo(readingPanes, "right");

const listWidthNames = ["narrow", "normal", "wide"] as const;
export type ListWidth = (typeof listWidthNames)[number];
export const asListWidth = narrowTo(listWidthNames, "normal");

const timeFormats = ["auto", "24", "12"] as const;
export type TimeFormat = (typeof timeFormats)[number];
export const asTimeFormat = narrowTo(timeFormats, "auto");

const dateFormats = ["auto", "ymd", "dmy", "dmy_slash", "mdy"] as const;
export type DateFormat = (typeof dateFormats)[number];
export const asDateFormat = narrowTo(dateFormats, "auto");
