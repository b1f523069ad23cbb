// The interface language on the fixture page: what each language shows from the first frame on.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession, texts } from "./core-support.mjs";

const session = coreSession();

const shown = {
  en: {
    inbox: "\n      Inbox\n    ",
    updated: "Updated 14:05",
    settings: "Settings (Ctrl+,)",
    login: "Open at login",
    ollama: "Ollama (on this computer)",
    raw: "Gautieji",
    undo: "Undo",
    data: "Data",
    template: "3 new emails in 5 min",
    nested: "Couldn't save: Atnaujinta 14:05",
    turn: "Inbox",
  },
  de: {
    inbox: "\n      Posteingang\n    ",
    updated: "Aktualisiert 14:05",
    settings: "Einstellungen (Ctrl+,)",
    login: "Bei der Anmeldung öffnen",
    raw: "Gautieji",
    undo: "Rückgängig",
    data: "Daten",
    template: "3 neue E-Mails in 5 Min.",
    nested: "Speichern fehlgeschlagen: Atnaujinta 14:05",
    turn: "Posteingang",
  },
  lt: {
    inbox: "\n      Gautieji\n    ",
    updated: "Atnaujinta 14:05",
    settings: "Nustatymai (Ctrl+,)",
    login: "Paleisti kartu su kompiuteriu",
    raw: "Gautieji",
    undo: "Atšaukti",
    data: "Duomenys",
    nested: "Nepavyko išsaugoti: Atnaujinta 14:05",
  },
};

const placeholders = { en: "Inbox", de: "Posteingang", lt: "Gautieji" };

function pick(all, keys) {
  return Object.fromEntries(keys.map((k) => [k, all[k]]));
}

describe("interface language", () => {
  for (const [lang, expected] of Object.entries(shown)) {
    test(`${lang}: the page and its first frame`, async () => {
      const context = await session.context({ lang });
      const page = await session.open(context);
      const keys = Object.keys(expected);
      assert.deepEqual(pick(await texts(page), keys), expected);
      assert.deepEqual(pick(await page.evaluate(() => window.firstFrame), keys), expected, "first frame");
      assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
      const area = page.getByTestId("area");
      assert.equal(await area.getAttribute("placeholder"), placeholders[lang]);
      assert.equal(await area.inputValue(), "Gautieji");
      await context.close();
    });
  }

  test("a re-render is translated again and a written text is not translated twice", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context);
    const data = page.getByTestId("data");
    await page.getByTestId("rerender").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=turn]").textContent === "Drafts");
    assert.equal(await data.getAttribute("title"), "Inbox");
    await page.getByTestId("rerender").click();
    await page.waitForFunction(() => document.querySelector("[data-testid=turn]").textContent === "Inbox");
    assert.equal(await data.getAttribute("title"), "Data");
    assert.equal(await data.textContent(), "Data");
    await context.close();
  });

  test("a locale file that does not load gives English", async () => {
    const context = await session.context({ lang: "de" });
    await context.route(
      (url) => url.pathname === "/locales/de.json",
      (route) => route.fulfill({ status: 404, body: "" }),
    );
    const page = await session.open(context);
    assert.deepEqual(pick(await texts(page), ["inbox", "undo", "data", "settings"]), {
      inbox: shown.en.inbox,
      undo: "Undo",
      data: "Data",
      settings: "Settings (Ctrl+,)",
    });
    assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
    await context.close();
  });
});
