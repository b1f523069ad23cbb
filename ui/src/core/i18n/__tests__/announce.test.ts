import { describe, expect, test } from "vitest";

import { setTransportForTests } from "../../../platform";
import { fakeTransport } from "../../../testing/fakeTransport";
import { announceUiLanguage, saveUiLanguage, uiLang } from "..";

describe("telling the core the interface language", () => {
  test("the page's language, and a new choice once it is stored", async () => {
    const host = fakeTransport(() => {
      throw new Error("DB klaida: disk full");
    });
    setTransportForTests(host.transport);
    await announceUiLanguage();
    await saveUiLanguage("de");
    expect(host.calls).toEqual([
      { cmd: "set_ui_lang", args: { lang: uiLang } },
      { cmd: "set_ui_lang", args: { lang: "de" } },
    ]);
    expect(localStorage.getItem("ui-lang")).toBe("de");
  });
});
