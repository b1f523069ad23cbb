// The detector's languages: codes, stop words and names.
export const languageList = ["en", "lt", "de", "fr", "es", "pl", "lv", "et", "it", "pt", "nl", "sv", "da", "nb", "uk", "ru"] as const;
export type LanguageCode = (typeof languageList)[number];

export const languageStopWords: Record<LanguageCode, readonly string[]> = {
  en: ["the", "and", "you", "for", "with", "this", "that", "your", "have", "are", "will", "please", "thank"],
  lt: ["ir", "kad", "su", "jūsų", "tai", "yra", "dėl", "nuo", "bus", "kaip", "labai", "ačiū", "laba", "prašome", "jei"],
  de: ["und", "der", "die", "das", "ist", "nicht", "mit", "sie", "ich", "für", "bitte", "danke", "ihre"],
  fr: ["le", "la", "les", "et", "est", "vous", "pour", "avec", "dans", "une", "merci", "votre", "nous"],
  es: ["el", "los", "las", "que", "por", "para", "con", "usted", "una", "gracias", "está", "su", "nuestro"],
  pl: ["nie", "jest", "się", "na", "że", "dla", "jak", "dziękuję", "proszę", "oraz", "pan", "czy"],
  lv: ["un", "ir", "ar", "par", "jūsu", "lai", "kā", "paldies", "lūdzu", "no", "uz", "tas"],
  et: ["ja", "on", "ei", "et", "see", "teie", "palun", "aitäh", "või", "kui", "oma", "mis"],
  it: ["il", "che", "di", "per", "con", "non", "una", "sono", "grazie", "vostro", "della", "questo"],
  pt: ["que", "não", "para", "com", "uma", "os", "obrigado", "você", "seu", "está", "mais", "pelo"],
  nl: ["de", "het", "een", "en", "van", "niet", "met", "voor", "uw", "bedankt", "graag", "zijn"],
  sv: ["och", "att", "det", "som", "för", "med", "inte", "tack", "din", "har", "vi", "är"],
  da: ["og", "at", "det", "som", "for", "med", "ikke", "tak", "din", "har", "vi", "er"],
  nb: ["og", "at", "det", "som", "for", "med", "ikke", "takk", "din", "har", "vi", "er"],
  uk: ["і", "що", "на", "не", "це", "для", "з", "ви", "дякую", "будь", "ласка", "ваш"],
  ru: ["и", "что", "на", "не", "это", "для", "с", "вы", "спасибо", "пожалуйста", "ваш", "как"],
};

const english: Record<LanguageCode, string> = {
  en: "English", lt: "Lithuanian", de: "German", fr: "French", es: "Spanish", pl: "Polish", lv: "Latvian", et: "Estonian",
  it: "Italian", pt: "Portuguese", nl: "Dutch", sv: "Swedish", da: "Danish", nb: "Norwegian", uk: "Ukrainian", ru: "Russian",
};

// The Lithuanian names the `summary_lang` setting holds; Russian has none.
const lithuanian: Partial<Record<LanguageCode, string>> = {
  en: "anglų", lt: "lietuvių", de: "vokiečių", fr: "prancūzų", es: "ispanų", pl: "lenkų", lv: "latvių", et: "estų",
  it: "italų", pt: "portugalų", nl: "olandų", sv: "švedų", da: "danų", nb: "norvegų", uk: "ukrainiečių",
};

export const isLanguageCode = (value: unknown): value is LanguageCode =>
  typeof value === "string" && (languageList as readonly string[]).includes(value);

export const englishLanguageName = (code: LanguageCode) => english[code];
export const lithuanianName = (code: LanguageCode) => lithuanian[code] ?? code;

export function codeOfLithuanianName(name: string): LanguageCode | null {
  const key = name.trim().toLowerCase();
  return languageList.find((code) => lithuanian[code] === key) ?? null;
}

// The locale's own name for the language, first letter lower-cased; the code when the locale has none.
export function languageDisplayName(code: string, locale: string): string {
  try {
    const name = new Intl.DisplayNames([locale], { type: "language", fallback: "code" }).of(code);
    if (!name || name === code) return code;
    return name.charAt(0).toLocaleLowerCase(locale) + name.slice(1);
  } catch {
    return code;
  }
}

export const sameLanguage = (a: string | null | undefined, b: string | null | undefined) =>
  a != null && b != null && (a === b || (["da", "nb"].includes(a) && ["da", "nb"].includes(b)));
