// The core learns the interface language when a page loads, so its own texts (here the test
// notification) come in the language the user sees.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession } from "./core-support.mjs";

const session = coreSession();

async function settled(check) {
  for (let i = 0; i < 200; ++i) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error("the core never took the page's language");
}

describe("the core's language", () => {
  test("follows the interface of the page that loaded last", async () => {
    const cases = [
      ["en", "anglų", "Notifications work – this is how a new email will be announced."],
      ["lt", "lietuvių", "Pranešimai veikia – taip atrodys pranešimas apie naują laišką."],
    ];
    for (const [lang, summary, body] of cases) {
      const context = await session.context({ lang });
      const page = await session.open(context);
      await settled(async () => (await (await session.host.post("/invoke/get_settings")).json()).summary_lang === summary);
      await page.evaluate(() => window.core.invoke("test_notification"));
      const shown = (await session.calls()).filter((c) => c.startsWith("notifications.show "));
      assert.equal(shown.at(-1), `notifications.show Brindlet | ${body}`, lang);
      await context.close();
    }
  });
});
