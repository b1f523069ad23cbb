import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { chooseUiLanguage, isMacLikePlatform } from "../languages";
import { localizeReleaseNotes } from "../releaseNotes";
import { createTranslator, normalizeText } from "../translator";

const localeFile = (code: string) =>
  new Map(Object.entries(JSON.parse(readFileSync(join(__dirname, "../../../../public/locales", `${code}.json`), "utf8")) as Record<string, string>));

const de = createTranslator({ active: true, localeMap: localeFile("de"), macLike: false });
// The Dutch and Polish files lack "AI"; any map without it behaves the same.
const withoutAi = localeFile("de");
withoutAi.delete("AI");
const nl = createTranslator({ active: true, localeMap: withoutAi, macLike: false });
const en = createTranslator({ active: true, localeMap: new Map(), macLike: false });
const ltPc = createTranslator({ active: false, localeMap: new Map(), macLike: false });
const ltMac = createTranslator({ active: false, localeMap: new Map(), macLike: true });

describe("lookup", () => {
  it.each([
    [en, "\n    Gautieji\n  ", "Inbox"],
    [de, "Gautieji", "Posteingang"],
    [en, "Duomenys", "Data"],
    [en, "Data", "Date"],
    [en, "Pažymėti", "Flagged"],
    [en, "Pažymėti\u200B", "Select"],
    [en, "Prisijungti\u200B", "Join"],
    [de, "Undo", "Rückgängig"],
    [en, "Undo", null],
    [nl, "AI", null],
    [en, "Atnaujinta 14:05", "Updated 14:05"],
    [en, "Kalendorius (bandomasis)", "Calendar (beta)"],
    [de, "Kalendorius (bandomasis)", "Calendar (beta)"],
    [en, "Gautieji.", null],
  ])("%#: %j → %j", (t, text, out) => {
    expect(t.translateOrNull(text)).toBe(out);
  });

  it("treats a no-break space as white space but keeps U+200B", () => {
    expect(normalizeText("Visi\u00a0 laiškai")).toBe("Visi laiškai");
    expect(en.translate("Visi\u00a0laiškai")).toBe("All mail");
    expect(normalizeText(" Prisijungti\u200B ")).toBe("Prisijungti\u200B");
  });

  it("looks a captured group up whole and never against the patterns", () => {
    expect(en.translate("Nepavyko išsaugoti: Gautieji")).toBe("Couldn't save: Inbox");
    expect(en.translate("Nepavyko išsaugoti: Klaida: x")).toBe("Couldn't save: Klaida: x");
    expect(de.translate("Klaida (500): Gautieji")).toMatch(/500.*Posteingang/);
  });

  it("fills a template after translating it", () => {
    const template = en.translate("Per {0} min. atėjo laiškų: {1}");
    expect(template.replace("{0}", "5").replace("{1}", "3")).toBe("3 new emails in 5 min");
    expect(en.translateFilled("Per {0} min. atėjo laiškų: {1}", 5, 3)).toBe("3 new emails in 5 min");
    expect(ltPc.translateFilled("{0} laiškų", "1 270")).toBe("1 270 laiškų");
    expect(en.translateFilled("Pridėta: {0}")).toBe("Added: {0}");
  });

  // Texts the English interface once showed in Lithuanian.
  it.each([
    [en, "Privatumas", "Privacy"],
    [de, "Privatumas", "Datenschutz"],
    [en, "OpenAI API raktas", "OpenAI API key"],
    [en, "30 d.", "30 d"],
    [de, "{0} laiškų", "{0} E-Mails"],
    [en, "Tonas", "Tone"],
    [en, "kartojasi", "repeats"],
    [en, "Susikaupimas", "Focus"],
    [de, "Susikaupimas (⌘⇧F)", "Fokus (Ctrl+⇧F)"],
    [en, "Prisijungimas saugomas užšifruotas šiame kompiuteryje", "Your sign-in is kept encrypted on this computer"],
  ])("%#: %j → %j", (t, text, out) => expect(t.translate(text)).toBe(out));
});

describe("platform wording", () => {
  it.each([
    [en, "Nustatymai (⌘,)", "Settings (Ctrl+,)"],
    [ltPc, "Nustatymai (⌘,)", "Nustatymai (Ctrl+,)"],
    [ltPc, "Paleisti kartu su Mac", "Paleisti kartu su kompiuteriu"],
    [en, "Ollama (šiame Mac'e)", "Ollama (on this computer)"],
    [ltPc, "⌘ K", "Ctrl+K"],
    [ltPc, "Gautieji", null],
    [ltMac, "Nustatymai (⌘,)", null],
  ])("%#: %j → %j", (t, text, out) => expect(t.translateOrNull(text)).toBe(out));
});

describe("chooseUiLanguage", () => {
  it.each([
    ["de", "fr-FR", "de"],
    ["xx", "fr-FR", "fr"],
    [null, "nn-NO", "nb"],
    [null, "no", "nb"],
    [null, "pt-BR", "pt"],
    [null, "ja-JP", "en"],
    [null, undefined, "en"],
    ["lt", "en-US", "lt"],
  ])("stored %j, browser %j → %s", (stored, browser, lang) => expect(chooseUiLanguage(stored, browser)).toBe(lang));

  it.each([
    ["MacIntel", "", true],
    ["", "Mozilla/5.0 (iPhone; CPU iPhone OS)", true],
    ["Linux x86_64", "Macintosh", false],
    ["Win32", "", false],
  ])("platform %j, agent %j → Mac-like %s", (platform, agent, mac) => expect(isMacLikePlatform(platform, agent)).toBe(mac));
});

describe("localizeReleaseNotes", () => {
  const notes = "Naujiena\n- Greitesnė paieška\n  en: Faster search\n- Be vertimo\n  en:   Dark theme";
  it("swaps bullets for their English lines when translating", () => {
    expect(localizeReleaseNotes(notes, true)).toBe("Naujiena\n- Faster search\n- Dark theme");
  });
  it("only drops the English lines in Lithuanian", () => {
    expect(localizeReleaseNotes(notes, false)).toBe("Naujiena\n- Greitesnė paieška\n- Be vertimo");
  });
});
