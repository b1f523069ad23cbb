import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { checkFiles, defaultLocalePaths } from "../check-locales";
import { lintSource, lintTree } from "../lint-texts";
import { catalogueProblems, expectedKeys, valueProblems } from "../localeRules";

describe("catalogue", () => {
  it("has normalised unique keys and anchored patterns", () => {
    expect(catalogueProblems()).toEqual([]);
  });

  it("derives the key set of each file", () => {
    expect(expectedKeys("de").size).toBe(1374);
    expect(expectedKeys("nl").size).toBe(1373);
    expect(expectedKeys("de").has("Calendar (beta)")).toBe(false);
  });
});

describe("locale files", () => {
  const present = defaultLocalePaths.filter((path) => existsSync(path));
  it.each(present)("%s passes", (path) => {
    expect(checkFiles([path])).toEqual([]);
  });

  it("fails on the bad fixture", () => {
    const problems = checkFiles([join(__dirname, "fixtures", "de.bad.json")]);
    expect(problems).toContain('de: placeholders differ in "Reminders: {0}": "Erinnerungen"');
    expect(problems.some((p) => p.startsWith('de: missing key "Unread"'))).toBe(true);
  });

  it.each([
    ["Archive (e)", "Archivieren", "key hint (e) lost"],
    ["Settings (⌘,)", "Einstellungen (Ctrl+,)", '"⌘" lost'],
    ["Send (⌘↵)", "Senden (⌘)", '"↵" lost'],
    ["In $1 min: $2", "In $1 Min.", "placeholders differ"],
    ["Sign in with Google", "Sign in with Google", "untranslated"],
    ["Inbox", " ", "empty value"],
  ])("flags %j → %j", (key, value, problem) => {
    expect(valueProblems(key, value).join("\n")).toContain(problem);
  });

  it.each([
    ["{1} new emails in {0} min", "{1} neue E-Mails in {0} Min."],
    ["Check spelling and grammar (AI)", "Rechtschreibung prüfen (KI)"],
    ["Info", "Info"],
  ])("accepts %j → %j", (key, value) => expect(valueProblems(key, value)).toEqual([]));
});

describe("lint", () => {
  it("passes on the source tree", () => {
    expect(lintTree(join(__dirname, "..", "..", "src"))).toEqual([]);
  });

  it("flags a Lithuanian text that is no catalogue key", () => {
    const source = `const a = "Gautieji"; const b = <p>Nežinomas tekstas</p>; const c = \`Vakar \${x}\`; const d = "plain";`;
    expect(lintSource("x.tsx", source)).toEqual(['x.tsx:1: not in the catalogue: "Nežinomas tekstas"']);
  });

  // A shown text needs no Lithuanian letter to be Lithuanian; a literal that is never shown may be anything.
  it.each([
    ['<SettingsGroup title="Tikrai naujas">', 'not in the catalogue: "Tikrai naujas"'],
    ['const k = { id: "x", label: "Naujas raktas" };', 'not in the catalogue: "Naujas raktas"'],
    ["<p>Visai naujas</p>", 'not in the catalogue: "Visai naujas"'],
    ['<Tip label={busy ? "Laukiama" : "Gautieji"} />', 'not in the catalogue: "Laukiama"'],
    ['toast.error("Nepavyko visai")', 'not in the catalogue: "Nepavyko visai"'],
    ['const t = "Po {0} min.".replace("{0}", String(m));', 'filled before translation: "Po {0} min."'],
  ])("flags %s", (source, problem) => {
    expect(lintSource("x.tsx", source)).toEqual([`x.tsx:1: ${problem}`]);
  });

  it.each([
    '<SettingsGroup title="Privatumas">',
    'const t = translateFilled("Po {0} min.", m);',
    'const t = translate("Priminimai: {0}").replace("{0}", n);',
    "<span>Gmail</span>",
    '<Button aria-label="Undo" />',
    'const key = "inbox"; setPref("readingPane", "right");',
    'toast.dismiss("update");',
  ])("accepts %s", (source) => expect(lintSource("x.tsx", source)).toEqual([]));
});
