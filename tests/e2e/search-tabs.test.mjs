// A search in the inbox's tabs on the real core: a tab without a match names the tabs that hold some.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { testMoment } from "./clock.mjs";
import { isPath, json, mainSession } from "./main-support.mjs";

const session = mainSession();

// id, category, subject, text; "akcija" is in the two newsletters and the notification.
const mail = [
  ["pietus", "people", "Pietūs penktadienį", "Einam į kavinę."],
  ["akcija1", "newsletter", "Savaitės akcija", "Akcija visoms prekėms."],
  ["akcija2", "newsletter", "Paskutinė diena", "Akcija baigiasi šiandien."],
  ["saskaita", "info", "Sąskaita", "Akcija „Vasara“: sąskaita apmokėta."],
];

describe("search in the inbox tabs", () => {
  before(async () => {
    const world = session.world;
    await world.signInGmail();
    const address = (await world.invoke("get_settings", {})).account_email;
    for (const [i, [id, , subject, text]] of mail.entries()) {
      const eml = [`From: Ona <ona@example.org>`, `To: ${address}`, `Subject: ${subject}`, `Message-ID: <${id}@example.org>`, "MIME-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", text].join("\r\n");
      await world.seedEml(eml, { id, threadId: `t${id}`, internalDate: testMoment - (i + 1) * 60_000 });
    }
    await world.invoke("sync", {});
    for (const [id, category] of mail) await world.invoke("set_thread_category", { threadId: `t${id}`, category, remember: false });
    // A hidden tab is not offered; its matches still count under "Visi".
    await world.invoke("save_prefs", { prefs: { onboarded: true, hiddenTabs: ["info"] } });
  });

  test("an empty tab names the tabs with matches and their counts; a click shows one with the query kept", async () => {
    const context = await session.context();
    await context.addInitScript(() => localStorage.setItem("bq-unified", "0"));
    const { page } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/search_remote"), (route) => route.fulfill(json({ items: [], next_page: null }))),
    });
    const tab = (name) => page.getByRole("tab", { name, exact: true });
    await page.locator('[role=tab][aria-selected=true]', { hasText: "Žmonės" }).waitFor();
    await page.locator('[data-thread="tpietus"]').waitFor();

    await page.fill("[data-search-field]", "akcija");
    const offers = page.locator("[data-other-tabs]");
    await offers.waitFor();
    assert.match(await page.locator("[data-thread-list]").innerText(), /^Laiškų nėra/);
    assert.deepEqual(await offers.getByRole("button").allInnerTexts(), ["Visi 3", "Naujienlaiškiai 2"]);

    await offers.getByRole("button", { name: "Naujienlaiškiai 2" }).click();
    await page.locator('[data-thread="takcija1"]').waitFor();
    assert.equal(await tab("Naujienlaiškiai").getAttribute("aria-selected"), "true");
    assert.deepEqual(await page.locator("[data-thread]").evaluateAll((rows) => rows.map((r) => r.dataset.thread)), ["takcija1", "takcija2"]);
    assert.equal(await page.inputValue("[data-search-field]"), "akcija");
    assert.equal(await offers.count(), 0);
    await context.close();
  });
});
