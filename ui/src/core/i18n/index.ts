// The page's interface language, fixed when its script starts, and the one translator built from it.
import { api } from "../../api";
import { readStorage, writeStorage } from "../prefs/storage";
import { createDomTranslator } from "./dom";
import {
  chooseUiLanguage,
  hasLocaleFile,
  isMacLikePlatform,
  localeTags,
  uiLangStorageKey,
  type UiLang,
} from "./languages";
import { localizeReleaseNotes as localizeNotes } from "./releaseNotes";
import { createTranslator } from "./translator";

export { languageNames, uiLanguages, type UiLang } from "./languages";
export {
  claudeCodeMissingText,
  claudePrivacyNote,
  claudeUsageHint,
  imageLinkPlaceholder,
  ltToEn,
  ltToEnEntries,
  mailboxEmailPlaceholder,
  notATokenText,
  outlookAddressHint,
  recipientPlaceholder,
  ruleHint,
  ruleValuePlaceholder,
  senderNamePlaceholder,
  serverPlaceholder,
  setupTokenSteps,
} from "./ltToEn";

const nav = typeof navigator === "undefined" ? undefined : navigator;

export const uiLang: UiLang = chooseUiLanguage(readStorage(uiLangStorageKey), nav?.language);
export const translationActive = uiLang !== "lt";
export const localeTag = localeTags[uiLang];
export const isMacLike = isMacLikePlatform(nav?.platform ?? "", nav?.userAgent ?? "");

const localeMap = new Map<string, string>();
const translator = createTranslator({ active: translationActive, localeMap, macLike: isMacLike });
export const translate = translator.translate;
export const translateOrNull = translator.translateOrNull;
export const translateFilled = translator.translateFilled;
const domTranslator = createDomTranslator(translateOrNull);

// The core writes its own texts (notifications, its messages) in the language it was told last,
// so it is told when a page loads and when the language changes. A failure is ignored: the core
// keeps the language it has.
export async function announceUiLanguage(code: UiLang = uiLang): Promise<void> {
  await api.setUiLang(code).catch(() => undefined);
}

// A language menu's choice, for every window and for the core; the page then starts again in it.
export async function saveUiLanguage(code: UiLang): Promise<void> {
  writeStorage(uiLangStorageKey, code);
  await announceUiLanguage(code);
}

export function localizeReleaseNotes(notes: string): string {
  return localizeNotes(notes, translationActive);
}

export async function fetchLocaleMap(lang: UiLang): Promise<Map<string, string>> {
  if (!hasLocaleFile(lang)) return new Map();
  const response = await fetch(`/locales/${lang}.json`);
  if (!response.ok) throw new Error(`locale ${lang}: ${response.status}`);
  const data = (await response.json()) as Record<string, unknown>;
  return new Map(Object.entries(data).filter((e): e is [string, string] => typeof e[1] === "string"));
}

let started: Promise<void> | null = null;

// Resolves once the body is translated and watched; the first render waits for it.
export function startInterfaceTranslation(): Promise<void> {
  started ??= (async () => {
    document.documentElement.lang = uiLang;
    if (uiLang === "lt" && isMacLike) return;
    try {
      for (const [key, value] of await fetchLocaleMap(uiLang)) localeMap.set(key, value);
    } catch {
      // Without its file the page shows English wherever a text has an English form.
    }
    domTranslator.translateTree(document.body);
    domTranslator.observe(document.body);
  })();
  return started;
}
