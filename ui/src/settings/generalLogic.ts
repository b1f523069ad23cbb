// Pure choices of the general, language and appearance sections.
import type { DateFormat } from "../core/prefs";
import { languageList, lithuanianName } from "../lang";

export const dateFormats: DateFormat[] = ["ymd", "dmy", "dmy_slash", "mdy"];

// The system's "auto" drawn like one of the four folds into it; else "auto" comes first.
export function dateChoices(preview: (f: DateFormat) => string, stored: DateFormat): { options: DateFormat[]; value: DateFormat } {
  const auto = preview("auto");
  const same = dateFormats.find((f) => preview(f) === auto);
  if (same) return { options: dateFormats, value: stored === "auto" ? same : stored };
  return { options: ["auto", ...dateFormats], value: stored };
}

// The fifteen: the language list without Russian, by their stored Lithuanian names.
export const aiLanguageChoices: ReadonlyArray<readonly [string, string]> = languageList.filter((c) => c !== "ru").map((c) => [lithuanianName(c), c] as const);

// The stored AI language, "lietuvių" when empty; one outside the fifteen is offered last, as itself.
export function aiLanguageOptions(stored: string): { value: string; options: { value: string; code: string | null; label: string | null }[] } {
  const value = stored === "" ? "lietuvių" : stored;
  const options: { value: string; code: string | null; label: string | null }[] = aiLanguageChoices.map(([name, code]) => ({ value: name, code, label: null }));
  if (!aiLanguageChoices.some(([name]) => name === value)) options.push({ value, code: null, label: value.charAt(0).toUpperCase() + value.slice(1) });
  return { value, options };
}

// A toggle in "Mano kalbos": a listed code goes to the removed list, an unlisted one to the added list.
export function toggleMyLanguage(code: string, listed: boolean, add: string[], remove: string[]): { myLangsAdd: string[]; myLangsRemove: string[] } {
  if (listed) return { myLangsAdd: add.filter((c) => c !== code), myLangsRemove: remove.includes(code) ? remove : [...remove, code] };
  return { myLangsAdd: add.includes(code) ? add : [...add, code], myLangsRemove: remove.filter((c) => c !== code) };
}
