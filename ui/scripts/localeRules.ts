// What every locale file must hold: exactly the catalogue's English keys, each translated with its
// placeholders, shortcut signs and key hints intact.
import { ltToEnEntries } from "../src/core/i18n/ltToEn";
import { textPatterns } from "../src/core/i18n/textPatterns";
import { normalizeText } from "../src/core/i18n/translator";

export const localeCodes = ["da", "de", "es", "et", "fr", "it", "lv", "nb", "nl", "pl", "pt", "sv", "uk"] as const;

// Shown in English everywhere: no file may hold them.
export const englishOnly = new Set([
  "Calendar (beta)",
  "Emails and settings are kept only on this phone",
  "Shown only on this computer while the feature is being tested – other users don't see it",
  "Stored only on this phone",
  "The Claude plan (via Claude Code) only works on a computer. On the phone, choose an API key – Claude, ChatGPT or Gemini.",
]);
// English texts that views write directly.
export const directTexts = ["AI", "Undo"];
// These languages keep the English "AI".
const withoutAi = new Set(["nl", "pl"]);

// Texts of three or more words that read the same in a language (names, commands, addresses).
export const sameAsKeyAllowed = new Set([
  "Claude Code",
  "Outlook / Microsoft 365",
  "Google Workspace",
]);

export function catalogueProblems(): string[] {
  const problems: string[] = [];
  const seen = new Set<string>();
  for (const [lt] of ltToEnEntries) {
    if (normalizeText(lt) !== lt) problems.push(`key not normalised: ${JSON.stringify(lt)}`);
    if (seen.has(lt)) problems.push(`duplicate key: ${JSON.stringify(lt)}`);
    seen.add(lt);
  }
  for (const [pattern] of textPatterns) {
    if (!pattern.source.startsWith("^") || !pattern.source.endsWith("$")) problems.push(`pattern not anchored: ${pattern.source}`);
    if (pattern.flags !== "") problems.push(`pattern has flags: ${pattern.source}`);
  }
  return problems;
}

export function expectedKeys(code: string): Set<string> {
  const keys = new Set<string>();
  for (const [, en] of ltToEnEntries) if (!englishOnly.has(en)) keys.add(en);
  for (const [, en] of textPatterns) keys.add(en);
  for (const text of directTexts) if (!(text === "AI" && withoutAi.has(code))) keys.add(text);
  return keys;
}

const placeholders = (text: string) => (text.match(/\{[01]\}|\$[1-9]/g) ?? []).sort().join(" ");
const count = (text: string, sign: string) => text.split(sign).length - 1;
// A shortcut shown at the end of a label: "(e)", "(#)", "(Esc)", "(⌘,)", "(⌘⇧Z)".
const keyHint = (text: string) => /\((?:[^()\s]|⌘[^()\s]{1,2}|Esc)\)$/.exec(text)?.[0] ?? null;
const words = (text: string) => text.split(/\s+/).filter(Boolean).length;

export function valueProblems(key: string, value: unknown): string[] {
  if (typeof value !== "string" || value.trim() === "") return [`empty value for ${JSON.stringify(key)}`];
  const problems: string[] = [];
  if (placeholders(key) !== placeholders(value)) problems.push(`placeholders differ in ${JSON.stringify(key)}: ${JSON.stringify(value)}`);
  for (const sign of ["⌘", "↵"])
    if (count(key, sign) !== count(value, sign)) problems.push(`"${sign}" lost in ${JSON.stringify(key)}: ${JSON.stringify(value)}`);
  const hint = keyHint(key);
  if (hint && !value.includes(hint)) problems.push(`key hint ${hint} lost in ${JSON.stringify(key)}: ${JSON.stringify(value)}`);
  if (value === key && words(key) >= 3 && !sameAsKeyAllowed.has(key)) problems.push(`untranslated: ${JSON.stringify(key)}`);
  return problems;
}

export function localeProblems(code: string, content: unknown): string[] {
  if (content === null || typeof content !== "object" || Array.isArray(content)) return [`${code}: not a flat object`];
  const map = content as Record<string, unknown>;
  const expected = expectedKeys(code);
  const problems: string[] = [];
  for (const key of expected) if (!(key in map)) problems.push(`missing key ${JSON.stringify(key)}`);
  for (const key of Object.keys(map)) {
    if (!expected.has(key)) problems.push(`unexpected key ${JSON.stringify(key)}`);
    else problems.push(...valueProblems(key, map[key]));
  }
  return problems.map((p) => `${code}: ${p}`);
}
