import { isMember } from "../closedSet";

export const uiLanguages = ["en", "lt", "de", "fr", "es", "pl", "lv", "et", "it", "pt", "nl", "sv", "da", "nb", "uk"] as const;
export type UiLang = (typeof uiLanguages)[number];

export const languageNames: Record<UiLang, string> = {
  en: "English",
  lt: "Lietuvių",
  de: "Deutsch",
  fr: "Français",
  es: "Español",
  pl: "Polski",
  lv: "Latviešu",
  et: "Eesti",
  it: "Italiano",
  pt: "Português",
  nl: "Nederlands",
  sv: "Svenska",
  da: "Dansk",
  nb: "Norsk",
  uk: "Українська",
};

export const localeTags: Record<UiLang, string> = {
  en: "en-GB",
  lt: "lt-LT",
  de: "de-DE",
  fr: "fr-FR",
  es: "es-ES",
  pl: "pl-PL",
  lv: "lv-LV",
  et: "et-EE",
  it: "it-IT",
  pt: "pt-PT",
  nl: "nl-NL",
  sv: "sv-SE",
  da: "da-DK",
  nb: "nb-NO",
  uk: "uk-UA",
};

export const uiLangStorageKey = "ui-lang";

export function isUiLang(code: unknown): code is UiLang {
  return isMember(uiLanguages, code);
}

// Languages with no locale file of their own: the pivot and the source.
export function hasLocaleFile(lang: UiLang): boolean {
  return lang !== "en" && lang !== "lt";
}

// The stored choice wins; then the browser's language (Norwegian of either form is Bokmål); else English.
export function chooseUiLanguage(stored: string | null, browserLanguage: string | undefined): UiLang {
  if (isUiLang(stored)) return stored;
  const prefix = (browserLanguage ?? "").slice(0, 2).toLowerCase();
  const code = prefix === "no" || prefix === "nn" ? "nb" : prefix;
  return isUiLang(code) ? code : "en";
}

export function isMacLikePlatform(platform: string, userAgent: string): boolean {
  return /Mac|iPhone|iPad/.test(platform !== "" ? platform : userAgent);
}
