import { uiLang } from "../i18n";
import * as choice from "./choices";

export interface QuickReply {
  name: string;
  body: string;
}
export interface Focus {
  until: number;
  pausedLeft: number;
  start: number;
  dur: number;
  task: string;
}
export interface CalCategory {
  id: string;
  name: string;
  color: string;
}

export interface Prefs {
  theme: choice.Theme;
  density: choice.Density;
  syncInterval: number;
  notifications: boolean;
  notifyWhich: choice.NotifyWhich;
  markRead: choice.MarkRead;
  remoteImages: choice.RemoteImages;
  blockTrackers: boolean;
  confirmLinks: boolean;
  menuBarUnread: boolean;
  myLangsAdd: string[];
  myLangsRemove: string[];
  confirmSend: boolean;
  undoSendSec: number;
  replyAllDefault: boolean;
  aiThreadSummaryAuto: boolean;
  quickReplies: QuickReply[];
  aiTone: choice.AiTone;
  calendarAuto: boolean;
  reminderMinutes: number;
  emojiAuto: boolean;
  spellcheck: boolean;
  textSize: choice.TextSize;
  accent: string;
  listAvatars: boolean;
  listSnippet: boolean;
  listCategory: boolean;
  listLabels: boolean;
  hiddenTabs: string[];
  dateHeaders: boolean;
  hoverActions: boolean;
  readingPane: choice.ReadingPane;
  listWidth: choice.ListWidth;
  listWidthPx: number;
  foldersOpen: boolean;
  labelsOpen: boolean;
  navMoreOpen: boolean;
  onboarded: boolean;
  summaryCollapsed: boolean;
  labelOrder: string[];
  labelColors: Record<string, string>;
  sidebarCollapsed: boolean;
  dockBadge: boolean;
  dockBadgeAll: boolean;
  notifyWorkHours: boolean;
  notifyFrom: string;
  notifyTo: string;
  notifyDays: number[];
  notifyMeetingsAnytime: boolean;
  notifyMuteUntil: number;
  focus: Focus | null;
  focusMins: number;
  calCategories: CalCategory[];
  calHidden: string[];
  calOther: { name: string; color: string };
  calCatsOpen: boolean;
  calTodayOpen: boolean;
  timeFormat: choice.TimeFormat;
  dateFormat: choice.DateFormat;
  stickyReminders: boolean;
  // Action id → the user's key combinations.
  shortcuts: Record<string, string[]>;
}

export type PrefKey = keyof Prefs;

const ltQuickReplies: QuickReply[] = [
  { name: "Patvirtink", body: "Patvirtink ir padėkok. Trumpai." },
  { name: "Mandagiai atsisakyk", body: "Mandagiai atsisakyk, palik galimybę bendradarbiauti ateityje." },
  { name: "Paprašyk daugiau info", body: "Paprašyk trūkstamos informacijos, kad galėčiau atsakyti." },
  { name: "Padėkok", body: "Trumpai padėkok ir patvirtink, kad gavau." },
  { name: "Atsakysiu vėliau", body: "Patvirtink, kad gavau, ir parašyk, kad atsakysiu išsamiau per kelias dienas." },
];
const enQuickReplies: QuickReply[] = [
  { name: "Confirm", body: "Confirm and say thanks. Briefly." },
  { name: "Politely decline", body: "Politely decline, leave the door open for future work." },
  { name: "Ask for more info", body: "Ask for the missing information so I can reply." },
  { name: "Say thanks", body: "Briefly say thanks and confirm I got it." },
  { name: "I'll reply later", body: "Confirm I got it and say I'll reply in more detail within a few days." },
];

export function quickReplyDefaults(lang: string): QuickReply[] {
  return lang === "lt" ? ltQuickReplies : enQuickReplies;
}

// A built-in quick reply the user has not edited is not their text: it shows in the page's language.
export function localizeQuickReplies(list: QuickReply[], defaults: QuickReply[]): QuickReply[] {
  const builtIn = (q: QuickReply, set: QuickReply[]) => set.findIndex((d) => d.name === q?.name && d.body === q?.body);
  return list.map((q) => {
    const i = Math.max(builtIn(q, ltQuickReplies), builtIn(q, enQuickReplies));
    return i >= 0 && i < defaults.length ? defaults[i] : q;
  });
}

export function makePrefDefaults(lang: string): Prefs {
  return {
    theme: "system",
    density: "comfortable",
    syncInterval: 30,
    notifications: true,
    notifyWhich: "important",
    markRead: "open",
    remoteImages: "always",
    blockTrackers: true,
    confirmLinks: true,
    menuBarUnread: false,
    myLangsAdd: [],
    myLangsRemove: [],
    confirmSend: true,
    undoSendSec: 10,
    replyAllDefault: false,
    aiThreadSummaryAuto: false,
    quickReplies: quickReplyDefaults(lang),
    aiTone: "formal",
    calendarAuto: true,
    reminderMinutes: 15,
    emojiAuto: true,
    spellcheck: true,
    textSize: "normal",
    accent: "neutral",
    listAvatars: true,
    listSnippet: true,
    listCategory: true,
    listLabels: true,
    hiddenTabs: [],
    dateHeaders: true,
    hoverActions: true,
    readingPane: "right",
    listWidth: "normal",
    listWidthPx: 0,
    foldersOpen: true,
    labelsOpen: true,
    navMoreOpen: false,
    onboarded: false,
    summaryCollapsed: false,
    labelOrder: [],
    labelColors: {},
    sidebarCollapsed: false,
    dockBadge: true,
    dockBadgeAll: false,
    notifyWorkHours: false,
    notifyFrom: "09:00",
    notifyTo: "18:00",
    notifyDays: [1, 2, 3, 4, 5],
    notifyMeetingsAnytime: true,
    notifyMuteUntil: 0,
    focus: null,
    focusMins: 25,
    calCategories: [],
    calHidden: [],
    calOther: { name: "", color: "" },
    calCatsOpen: true,
    calTodayOpen: true,
    timeFormat: "auto",
    dateFormat: "auto",
    stickyReminders: true,
    shortcuts: {},
  };
}

export const prefDefaults: Prefs = makePrefDefaults(uiLang);

export const listWidths: Record<choice.ListWidth, number> = { narrow: 320, normal: 380, wide: 460 };

// Keys that are on unless stored as exactly false (a stored null among them).
const absentCountsAsTrue = [
  "blockTrackers",
  "confirmLinks",
  "emojiAuto",
  "spellcheck",
  "listAvatars",
  "listSnippet",
  "listCategory",
  "listLabels",
  "dateHeaders",
  "hoverActions",
  "foldersOpen",
  "labelsOpen",
  "dockBadge",
  "calCatsOpen",
  "calTodayOpen",
] as const satisfies readonly PrefKey[];

// Stored keys replace the defaults whole, the closed sets narrowed; nothing stored counts as an empty object.
export function mergePrefs(defaults: Prefs, stored: unknown): Prefs {
  const object = stored !== null && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const merged: Prefs = { ...defaults, ...(object as Partial<Prefs>) };
  for (const key of absentCountsAsTrue) merged[key] = merged[key] !== false;
  return {
    ...merged,
    theme: choice.asTheme(merged.theme),
    density: choice.asDensity(merged.density),
    notifyWhich: choice.asNotifyWhich(merged.notifyWhich),
    markRead: choice.asMarkRead(merged.markRead),
    remoteImages: choice.asRemoteImages(merged.remoteImages),
    aiTone: choice.asAiTone(merged.aiTone),
    textSize: choice.asTextSize(merged.textSize),
    readingPane: choice.asReadingPane(merged.readingPane),
    listWidth: choice.asListWidth(merged.listWidth),
    timeFormat: choice.asTimeFormat(merged.timeFormat),
    dateFormat: choice.asDateFormat(merged.dateFormat),
    quickReplies: Array.isArray(merged.quickReplies) ? localizeQuickReplies(merged.quickReplies, defaults.quickReplies) : defaults.quickReplies,
  };
}
