import { describe, expect, test } from "vitest";

import { detectLanguage, learnMyLanguages, languageDisplayName, sameLanguage, setSummaryLanguage, summaryLanguage, userLanguages } from "..";
import { readJson } from "../../core/prefs";

const lt = "Labas, ačiū kad parašėte. Tai yra labai svarbu ir mes jums atsakysime dėl susitikimo kaip galima greičiau.";
const en = "Thank you for the update, and please let me know if you have any questions about this plan for the team.";

describe("language detection", () => {
  test("eleven words give none, twelve may give one", () => {
    expect(detectLanguage("ir kad su tai yra dėl nuo bus kaip labai ačiū")).toBeNull();
    expect(detectLanguage("ir kad su tai yra dėl nuo bus kaip labai ačiū laba")).toBe("lt");
  });

  test("stop words and Lithuanian letters", () => {
    expect(detectLanguage(lt)).toBe("lt");
    expect(detectLanguage(en)).toBe("en");
    expect(detectLanguage("one two three four five six seven eight nine ten eleven twelve")).toBeNull();
  });

  test("ten Lithuanian texts and one English keep only Lithuanian", async () => {
    await learnMyLanguages(async () => [...Array(10).fill(lt), en], true, 1_000);
    expect(readJson<{ langs: string[] }>("bq-my-langs")?.langs).toEqual(["lt"]);
  });

  test("learning waits a day unless forced", async () => {
    let asked = 0;
    await learnMyLanguages(async () => (asked++, [en, en]), true, 5_000);
    await learnMyLanguages(async () => (asked++, [lt, lt]), false, 5_000 + 3_600_000);
    expect(asked).toBe(1);
    expect(readJson<{ langs: string[] }>("bq-my-langs")?.langs).toEqual(["en"]);
  });

  test("user languages: interface, summary, learned, added; each once, without removed ones", () => {
    setSummaryLanguage("vokiečių");
    expect(summaryLanguage()).toBe("de");
    expect(userLanguages(["lt", "en", "pl"], "lt", ["fr", "de"], ["pl"])).toEqual(["lt", "de", "en", "fr"]);
    setSummaryLanguage("");
    expect(summaryLanguage()).toBeNull();
  });

  test("names and the same-language test", () => {
    expect(languageDisplayName("de", "en")).toBe("german");
    expect(languageDisplayName("zz", "en")).toBe("zz");
    expect(sameLanguage("da", "nb")).toBe(true);
    expect(sameLanguage("lt", "lv")).toBe(false);
  });
});
