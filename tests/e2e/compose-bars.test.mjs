// The composer on the main fixture page: the quoted original as the body view shows it, and the emoji
// picker of the bottom bar inserting at the editor's caret.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

async function composer(init, viewport = { width: 1400, height: 860 }) {
  const context = await rig.browser.newContext({ viewport });
  await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
  const page = await context.newPage();
  await page.goto(rig.host.page("/test/main.html", "rows=5"));
  await page.waitForSelector("[data-thread=t0]");
  await page.evaluate((i) => window.mainFixture.page.store.set({ composer: i }), init);
  await page.waitForSelector("[data-composer]");
  return { context, page };
}

const head = "2026-12-14, Rūta Petraitė <ruta@example.org> rašė:";
const quote = (html) => ({ draftKey: "orig:quoted", to: "ruta@example.org", subject: "Re: Pasiūlymas", quote: { from: "quoted", html, head, text: `${head}\n> Sveiki` } });

describe("composer bars", () => {
  test("the quoted original shows its HTML through the body view, sanitised; without HTML its text", async () => {
    const { context, page } = await composer(quote('<p>siunčiu <b>pasiūlymą</b></p><img src="x" onerror="window.hit=1"><script>window.hit=2</script>'));
    const block = page.locator("[data-quoted-block]");
    await block.locator("button").first().click();
    assert.equal(await block.locator("[data-quoted-head]").textContent(), head);
    const body = await page.waitForFunction(() => {
      const root = [...document.querySelectorAll("[data-quoted-block] *")].find((el) => el.shadowRoot)?.shadowRoot;
      return root?.querySelector("b") ? { bold: root.querySelector("b").textContent, scripts: root.querySelectorAll("script").length } : null;
    });
    assert.deepEqual(await body.jsonValue(), { bold: "pasiūlymą", scripts: 0 });
    assert.equal(await page.evaluate(() => window.hit), undefined);
    await context.close();

    const plain = await composer(quote(""));
    const again = plain.page.locator("[data-quoted-block]");
    await again.locator("button").first().click();
    await again.getByText("siunčiu pasiūlymą: kaina 1 200 €.").waitFor();
    await plain.context.close();
  });

  test("a picked emoji goes in at the caret and heads the recent row; a narrow window has none", async () => {
    const { context, page } = await composer({ draftKey: "shot-emoji", to: "ona@example.org", subject: "Labas" });
    await page.locator("[data-composer] .body-editor").click();
    await page.keyboard.type("Labas rytą");
    for (let i = 0; i < 4; ++i) await page.keyboard.press("ArrowLeft");
    await page.getByRole("button", { name: "Įterpti emoji" }).click();
    await page.getByRole("button", { name: "🎉", exact: true }).click();
    await page.waitForFunction(() => document.querySelector("[data-composer] .body-editor")?.textContent === "Labas 🎉rytą");
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("bq-emoji-recent"))), ["🎉"]);
    // Escape closes the open picker alone; the composer and its text stay.
    await page.getByRole("button", { name: "Įterpti emoji" }).click();
    const picker = page.locator("[data-radix-popper-content-wrapper]");
    await picker.waitFor();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    assert.equal(await page.locator("[data-composer]").count(), 1);
    await page.setViewportSize({ width: 600, height: 800 });
    await page.getByRole("button", { name: "Įterpti emoji" }).waitFor({ state: "detached" });
    await context.close();
  });
});
