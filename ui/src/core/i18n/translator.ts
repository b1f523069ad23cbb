import { ltToEn } from "./ltToEn";
import { textPatterns } from "./textPatterns";

export interface TranslatorOptions {
  // Whether the page shows anything but Lithuanian.
  active: boolean;
  // English → target language; may be filled after the translator is made.
  localeMap: ReadonlyMap<string, string>;
  macLike: boolean;
}

export interface Translator {
  translate(text: string): string;
  translateOrNull(text: string): string | null;
  // The template is looked up as the catalogue holds it, and only then are its {0} and {1} filled.
  translateFilled(template: string, ...values: ReadonlyArray<string | number>): string;
}

// JS `\s` is the page's white space: it takes the no-break space but keeps U+200B, which marks a second sense.
export function normalizeText(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

const pcWording: ReadonlyArray<readonly [RegExp, string]> = [
  [/kartu su Mac\b/g, "kartu su kompiuteriu"],
  [/šiame Mac'e/g, "šiame kompiuteryje"],
  [/on this Mac\b/g, "on this computer"],
];

function toPcWording(text: string): string {
  let out = text.replace(/⌘\s?/g, "Ctrl+");
  for (const [from, to] of pcWording) out = out.replace(from, to);
  return out;
}

export function createTranslator({ active, localeMap, macLike }: TranslatorOptions): Translator {
  const toTarget = (english: string) => localeMap.get(english) ?? english;

  const fromPattern = (text: string): string | null => {
    for (const [pattern, template] of textPatterns) {
      const match = pattern.exec(text);
      if (!match) continue;
      const groups = match.map((group) => toTarget(ltToEn.get(group ?? "") ?? group ?? ""));
      return toTarget(template).replace(/\$(\d)/g, (_, n: string) => groups[Number(n)] ?? "");
    }
    return null;
  };

  const lookup = (text: string): string | null => {
    const key = normalizeText(text);
    if (key === "") return null;
    const english = ltToEn.get(key);
    if (english !== undefined) return toTarget(english);
    const direct = localeMap.get(key);
    if (direct !== undefined) return direct;
    return fromPattern(key);
  };

  const translateOrNull = (text: string): string | null => {
    let result = active ? lookup(text) : null;
    if (!macLike) {
      const base = result ?? text.trim();
      const worded = toPcWording(base);
      if (worded !== base) result = worded;
    }
    return result;
  };

  const translate = (text: string) => translateOrNull(text) ?? text;
  const translateFilled = (template: string, ...values: ReadonlyArray<string | number>) =>
    translate(template).replace(/\{(\d)\}/g, (whole, n: string) => String(values[Number(n)] ?? whole));
  return { translateOrNull, translate, translateFilled };
}
