// The first-run guide from an empty data folder: resuming, an IMAP mailbox on Dovecot, an AI key, style, finishing.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { atMoment, contextOptions } from "./clock.mjs";
import { startMailWorld } from "./mail-world.mjs";
import { launchBrowser } from "./support.mjs";
import { sentOf, waitFor } from "./settings-support.mjs";

let world;
let browser;
before(async () => {
  world = await startMailWorld({ fresh: true, imap: true });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await world?.stop();
});

async function openGuide(context) {
  const page = await context.newPage();
  const sent = [];
  page.on("request", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.startsWith("/invoke/")) sent.push({ command: path.slice(8), body: r.postData() });
  });
  await page.goto(world.host.page("/"));
  await page.waitForSelector("[data-view=onboarding]");
  return { page, sent };
}

const stepOf = (page) => page.locator("[data-view=onboarding]").getAttribute("data-step");

describe("first-run guide", () => {
  test("a fresh user sees the guide; later dots wait for a mailbox; a reload on notify resumes there", async () => {
    const context = await browser.newContext(contextOptions);
    await atMoment(context);
    await context.addInitScript(() => localStorage.getItem("ui-lang") || localStorage.setItem("ui-lang", "lt"));
    const { page } = await openGuide(context);
    assert.equal(await stepOf(page), "welcome");
    await page.getByRole("button", { name: "Pradėti" }).click();
    assert.equal(await stepOf(page), "region");
    assert.equal(await page.locator("[data-dot=account]").isDisabled(), true);
    assert.equal(await page.locator("[data-dot=region]").isDisabled(), false);

    await page.evaluate(() => localStorage.setItem("bq-onboarding-step", "notify"));
    await page.reload();
    await page.waitForSelector("[data-view=onboarding][data-step=notify]");
    await context.close();
  });

  test("IMAP through the dialog, an OpenAI key tested, style fails without sent mail, finishing opens the mail", async () => {
    const context = await browser.newContext(contextOptions);
    await atMoment(context);
    await context.addInitScript(() => localStorage.getItem("ui-lang") || localStorage.setItem("ui-lang", "lt"));
    await context.addInitScript(() => localStorage.getItem("bq-onboarding-step") || localStorage.setItem("bq-onboarding-step", "account"));
    const { page, sent } = await openGuide(context);
    assert.equal(await stepOf(page), "account");
    await page.locator("[data-guide-imap]").click();
    await page.getByRole("button", { name: /Kitas paštas \(IMAP\)/ }).click();
    await page.locator("[data-imap=email]").fill("alice@brindlet.test");
    await page.locator("[data-imap=password]").click();
    await page.waitForSelector("[data-server-settings]");
    assert.equal(await page.locator("[data-imap=imap_host]").inputValue(), "mail.brindlet.test");
    await page.locator("[data-imap=password]").fill("alice-Vx7-secret");
    await page.locator("[data-imap-add]").click();
    await page.waitForSelector("[data-connected]", { timeout: 30_000 });
    assert.match(await page.locator("[data-connected]").textContent(), /alice@brindlet\.test/);

    await page.locator("[data-dot=ai]").click();
    await page.locator("[data-ai-card=key] > button").click();
    await page.locator("[data-guide-vendor]").selectOption("openai");
    await page.locator("[data-guide-key]").fill("sk-onboarding");
    await page.locator("[data-ai-card=key]").getByRole("button", { name: "Išsaugoti" }).click();
    await page.waitForSelector("[data-ai-result]:has-text('Veikia')", { timeout: 30_000 });
    const saved = sentOf(sent, "save_settings").at(-1).input;
    assert.equal(saved.ai_provider, "openai");
    assert.equal(saved.model, "gpt-5-mini");
    assert.equal(saved.openai_key, "sk-onboarding");
    assert.equal(saved.anthropic_key, null);
    assert.equal(saved.gemini_key, null);

    await page.getByRole("button", { name: /^Toliau/ }).click();
    assert.equal(await stepOf(page), "style");
    await page.locator("[data-learn-style]").click();
    await page.waitForSelector("[data-step-error]", { timeout: 30_000 });
    assert.equal(await page.locator("[data-learn-style]").count(), 1);

    await page.locator("[data-primary]").click();
    await page.getByRole("button", { name: /Atidaryti paštą/ }).click();
    // This world has no Google client, which an IMAP mailbox does not need: the mail opens, not the settings.
    await page.waitForSelector('[data-view="main"] [data-layout]');
    assert.equal(await page.locator("[data-view=settings]").count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("bq-onboarding-step")), null);
    await waitFor(async () => (await world.invoke("get_prefs"))?.onboarded === true, "the stored onboarded flag");
    const accounts = await world.invoke("list_accounts");
    assert.ok(accounts.accounts.some((a) => a.kind === "imap" && a.email === "alice@brindlet.test"));
    await context.close();
  });

  test("without a Google client the Google button opens its settings field and the guide resumes after them", async () => {
    // Its own world: the one above holds a mailbox by now.
    const bare = await startMailWorld({ fresh: true });
    try {
      const context = await browser.newContext({ timezoneId: "Europe/Vilnius" });
      await context.addInitScript(() => localStorage.getItem("ui-lang") || localStorage.setItem("ui-lang", "lt"));
      await context.addInitScript(() => localStorage.getItem("bq-onboarding-step") || localStorage.setItem("bq-onboarding-step", "account"));
      const page = await context.newPage();
      const logins = [];
      page.on("request", (r) => new URL(r.url()).pathname === "/invoke/login" && logins.push(r.url()));
      await page.goto(bare.host.page("/"));
      await page.waitForSelector("[data-view=onboarding][data-step=account]");
      await page.locator("[data-google-sign-in]").click();
      await page.waitForSelector("[data-view=settings][data-section=account]");
      await page.waitForFunction(() => document.activeElement?.hasAttribute("data-google-client-id"));
      await page.keyboard.type("guide-client.apps.example");
      await page.locator("[data-google-client-secret]").fill("guide-secret");
      await page.getByRole("button", { name: "Atgal į paštą" }).click();
      await page.waitForSelector("[data-view=onboarding][data-step=account]");
      await waitFor(async () => {
        const saved = await bare.invoke("get_settings");
        return saved.google_client_id === "guide-client.apps.example" && saved.has_google_secret;
      }, "the entered Google client");
      assert.deepEqual(logins, []);
      await context.close();
    } finally {
      await bare.stop();
    }
  });

  test("Gmail connects with the calendar through the browser sign-in", async () => {
    const gmailWorld = await startMailWorld({ fresh: true });
    try {
      // Only the OAuth client, which a released build carries built in.
      await gmailWorld.invoke("save_settings", {
        input: { google_client_id: "test-client.apps.example", google_client_secret: "test-secret", ai_provider: "", model: "", user_name: "", signature: "", summary_lang: "", auto_categorize: true },
      });
      const context = await browser.newContext(contextOptions);
      await atMoment(context);
      await context.addInitScript(() => localStorage.getItem("ui-lang") || localStorage.setItem("ui-lang", "lt"));
      await context.addInitScript(() => localStorage.getItem("bq-onboarding-step") || localStorage.setItem("bq-onboarding-step", "account"));
      const page = await context.newPage();
      const logins = [];
      page.on("request", (r) => new URL(r.url()).pathname === "/invoke/login" && logins.push(JSON.parse(r.postData() || "{}")));
      await page.goto(gmailWorld.host.page("/"));
      await page.waitForSelector("[data-view=onboarding][data-step=account]");
      await page.locator("[data-google-sign-in]").click();
      const opened = await waitFor(async () => (await gmailWorld.calls()).find((c) => c.startsWith("opener.open_url ")), "the authorize address");
      await fetch(opened.slice("opener.open_url ".length), { redirect: "follow" }).catch(() => undefined);
      await page.waitForSelector("[data-connected]", { timeout: 30_000 });
      assert.deepEqual(logins, [{ calendar: true }]);
      assert.equal(await page.locator("[data-dot=done]").isDisabled(), false);
      await context.close();
    } finally {
      await gmailWorld.stop();
    }
  });
});
