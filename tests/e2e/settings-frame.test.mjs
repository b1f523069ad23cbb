// The settings page on the real core: saving, secrets, AI, notifications, rules, shortcuts, and deleting everything.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { describe, test } from "node:test";

import { atMoment, contextOptions, localMs } from "./clock.mjs";
import { isPath, mainSession } from "./main-support.mjs";
import { openSection, sentOf, waitFor, waitForCall } from "./settings-support.mjs";

// Signature pictures reach only public addresses: the image server stands under a public name.
const session = mainSession({ args: ["--unsub-resolve", "pictures.brindlet.test=127.0.0.1"] });

describe("settings page", () => {
  test("a typed client id saves once; an OpenAI key saves on leaving and the field empties; a blank key keeps the stored one", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await openSection(page, "account");
    await page.locator("[data-google-client-id]").click();
    await page.keyboard.press("End");
    await page.keyboard.type("abc", { delay: 60 });
    await waitFor(() => sentOf(sent, "save_settings").length === 1, "the autosave");
    await page.waitForTimeout(1200);
    assert.equal(sentOf(sent, "save_settings").length, 1);
    assert.equal(sentOf(sent, "save_settings")[0].input.google_client_id, "test-client.apps.exampleabc");

    await openSection(page, "ai");
    const key = page.locator("[data-ai-key=openai_key]");
    await key.fill("sk-new-key");
    await page.locator("[data-style-guide]").click();
    await waitFor(() => sentOf(sent, "save_settings").length === 2, "the key save");
    assert.equal(sentOf(sent, "save_settings")[1].input.openai_key, "sk-new-key");
    await waitFor(async () => (await key.inputValue()) === "", "the emptied key field");
    assert.equal(await page.locator("[data-saved-badge]").count(), 1);

    await page.locator("[data-style-guide]").fill("Trumpai.");
    await waitFor(() => sentOf(sent, "save_settings").length === 3, "the style save");
    assert.equal(sentOf(sent, "save_settings")[2].input.openai_key, null);
    assert.equal((await session.world.invoke("get_settings")).has_openai_key, true);
    await context.close();
  });

  test("a failed save shows Bandyti vėl; leaving tries once more and closes", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/save_settings"), (route) => route.fulfill({ status: 500, contentType: "text/plain", body: "Diskas pilnas" })),
    });
    await openSection(page, "account");
    await page.locator("[data-google-client-id]").fill("x");
    await page.waitForSelector("[data-save-error]");
    assert.ok(await page.getByRole("button", { name: "Bandyti vėl" }).isVisible());
    await page.getByRole("button", { name: "Atgal į paštą" }).click();
    await page.waitForSelector('[data-view="main"]');
    assert.equal(sentOf(sent, "save_settings").length, 2);
    await context.close();
  });

  test("AI: api to openai writes gpt-5-mini; the test answers ✓; the model list fills the suggestions; a remote http base with a key is refused", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await openSection(page, "ai");
    await page.locator("[data-ai-provider]").selectOption("api");
    await page.locator("[data-ai-provider]").selectOption("openai");
    assert.equal(await page.locator("[data-model]").inputValue(), "gpt-5-mini");
    await page.getByRole("button", { name: "Patikrinti" }).click();
    await page.waitForSelector("[data-test-message]:has-text('✓')");
    await page.getByRole("button", { name: "Gauti modelių sąrašą" }).click();
    await page.waitForSelector("[data-model-message]:has-text('Rasta modelių')");
    assert.ok((await page.locator("#bq-model-names option").count()) > 0);

    await page.locator("[data-ai-provider]").selectOption("custom");
    await page.locator("[data-base-url]").fill("http://models.example.org/v1");
    await page.locator("[data-model]").fill("llama3.2");
    await page.locator("[data-ai-key=custom_key]").fill("sk-remote");
    const before = (await session.world.requests()).length;
    await page.getByRole("button", { name: "Patikrinti" }).click();
    await page.waitForSelector("[data-test-message]:has-text('✗')");
    assert.match(await page.locator("[data-test-message]").textContent(), /https:\/\//);
    assert.equal((await session.world.requests()).length, before, "no request left the program");
    assert.ok(sentOf(sent, "test_ai").length >= 2);
    await context.close();
  });

  test("usage after only connection tests counts them in the cards but lists no feature", async () => {
    const context = await session.context();
    const { page } = await session.open(context);
    await openSection(page, "usage");
    await page.waitForSelector("[data-usage-table]");
    assert.match(await page.locator("[data-usage-table]").textContent(), /Šiuo laikotarpiu AI nenaudotas/);
    assert.ok(Number(await page.locator("[data-stat='AI užklausos'] [data-stat-value]").textContent()) >= 1);
    await context.close();
  });

  test("a language change reloads the page in German, back on the language section", async () => {
    // Lithuanian only at first: the reload must keep the chosen language.
    const context = await session.browser.newContext({ ...contextOptions, viewport: { width: 1400, height: 860 } });
    await atMoment(context);
    await context.addInitScript(() => localStorage.getItem("ui-lang") || localStorage.setItem("ui-lang", "lt"));
    const { page, sent } = await session.open(context);
    await openSection(page, "language");
    await Promise.all([page.waitForEvent("load"), page.locator("[data-ui-language]").selectOption("de")]);
    await page.locator("[data-ui-language]").waitFor();
    await waitFor(async () => (await page.locator("[data-ui-language]").inputValue()) === "de", "German chosen after the reload");
    await page.getByText(/Sprache/).first().waitFor();
    assert.ok(sentOf(sent, "set_ui_lang").some((b) => b.lang === "de"));
    await context.close();
  });

  test("a pasted signature embeds its image file; a web image from a plain-http server is embedded on save", async () => {
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
    const server = createServer((_, res) => res.writeHead(200, { "Content-Type": "image/png" }).end(png));
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const logo = `http://pictures.brindlet.test:${server.address().port}/logo.png`;
    const context = await session.context();
    try {
      const { page, sent } = await session.open(context);
      await openSection(page, "writing");
      await page.getByRole("button", { name: "Naujas parašas" }).click();
      const editor = page.getByRole("textbox", { name: "Parašo redaktorius" });
      await editor.click();
      await editor.evaluate((el, b64) => {
        const data = new DataTransfer();
        data.setData("text/html", '<p>Ona <img src="cid:logo"></p>');
        data.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], "logo.png", { type: "image/png" }));
        el.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      }, png.toString("base64"));
      await waitFor(async () => (await editor.innerHTML()).includes('src="data:image/png;base64,'), "the embedded pasted image");

      await page.getByRole("button", { name: "HTML kodas" }).click();
      await page.locator("[data-signature-editor] textarea").fill(`<p>Ona</p><img src="${logo}">`);
      await waitFor(() => sentOf(sent, "save_settings").some((b) => b.input.signatures.some((s) => s.body.includes("data:image/png"))), "the embedded web image");
      assert.ok(sentOf(sent, "inline_signature_images").some((b) => b.html.includes(logo)));
    } finally {
      await context.close();
      server.close();
    }
  });

  test("Saturday 03:00 is work time for 22:00–06:00 on weekdays; learning the style without sent mail fails in the message", async () => {
    await session.world.invoke("save_prefs", { prefs: { onboarded: true, notifyWorkHours: true, notifyFrom: "22:00", notifyTo: "06:00", notifyDays: [1, 2, 3, 4, 5] } });
    const context = await session.context();
    try {
      const { page } = await session.open(context, { before: (p) => p.clock.setFixedTime(localMs(2026, 12, 19, 3)) });
      await openSection(page, "notifications");
      await page.getByText("Dabar darbo laikas – pranešimai rodomi").waitFor();
      await openSection(page, "ai");
      await page.getByRole("button", { name: "Išmokti iš išsiųstų laiškų" }).click();
      await page.waitForSelector("[data-style-message]:has-text('✗')");
    } finally {
      await context.close();
      await session.world.invoke("save_prefs", { prefs: { onboarded: true } });
    }
  });

  test("the test notification reaches the desktop; the autostart switch too, and a failed read leaves it disabled", async () => {
    const context = await session.context();
    const { page } = await session.open(context);
    await openSection(page, "notifications");
    await page.getByRole("button", { name: "Išbandyti" }).click();
    await waitForCall(session.world, "notifications.show");
    await openSection(page, "general");
    await page.locator("[data-autostart]:not([disabled])").click();
    await waitForCall(session.world, "autostart.enable");
    await context.close();

    const failing = await session.context();
    const { page: second } = await session.open(failing, {
      before: (p) => p.route((url) => isPath(url, "/invoke/get_autostart"), (route) => route.fulfill({ status: 500, body: "nėra" })),
    });
    await openSection(second, "general");
    assert.equal(await second.locator("[data-autostart]").isDisabled(), true);
    await failing.close();
  });

  test("rules save 600 ms after typing and only when complete; g bound to reply leaves sync with Nėra", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await openSection(page, "sorting");
    await page.getByRole("button", { name: "Pridėti taisyklę" }).click();
    await page.locator("[data-rule-value]").pressSequentially("firma.lt", { delay: 40 });
    await page.waitForTimeout(900);
    assert.deepEqual(sentOf(sent, "rules_save").at(-1)?.list ?? [], []);
    await page.locator("[data-rule-target]").selectOption("category:people");
    await waitFor(() => sentOf(sent, "rules_save").some((b) => b.list.length === 1), "the complete rule");
    assert.deepEqual(sentOf(sent, "rules_save").at(-1).list[0], { id: "", field: "from", value: "firma.lt", action: "category", target: "people" });

    await openSection(page, "shortcuts");
    await page.locator("[data-shortcut=reply] [data-shortcut-keys]").click();
    await page.keyboard.press("g");
    await waitFor(async () => (await page.locator("[data-shortcut=sync] [data-shortcut-keys]").textContent()) === "Nėra", "sync without keys");
    await page.locator("[data-shortcut=next] [data-shortcut-keys]").click();
    await page.keyboard.press("Escape");
    assert.notEqual(await page.locator("[data-shortcut=next] [data-shortcut-keys]").textContent(), "Spausk klavišą…");
    assert.equal(await page.locator("[data-view=settings]").count(), 1, "Escape ends the capture, not the page");
    await context.close();
  });

  test("delete all: a failure puts back a stored draft; a success empties local storage and restarts the program", async () => {
    const context = await session.context();
    let fail = true;
    const { page } = await session.open(context, {
      before: (p) =>
        p.route(
          (url) => isPath(url, "/invoke/delete_all_data"),
          (route) => (fail ? route.fulfill({ status: 500, body: "Nepavyko ištrinti" }) : route.continue()),
        ),
    });
    await page.evaluate(() => localStorage.setItem("draft:new", '{"to":"ona@example.org"}'));
    await openSection(page, "account");
    await page.locator("[data-delete-all]").click();
    await page.locator("[data-delete-all]").click();
    await page.waitForSelector("[data-delete-all]:not([disabled])");
    assert.equal(await page.evaluate(() => localStorage.getItem("draft:new")), '{"to":"ona@example.org"}');

    fail = false;
    await page.locator("[data-delete-all]").click();
    await page.locator("[data-delete-all]").click();
    assert.equal(await session.world.host.exited, 0);
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage)), []);
    await context.close();
  });
});
