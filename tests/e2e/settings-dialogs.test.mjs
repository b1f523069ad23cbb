// The overview dialog, the add-mailbox dialog against Dovecot and the SMTP sink, and the update card.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { isPath, json, mainSession } from "./main-support.mjs";
import { sentOf, waitFor, waitForCall } from "./settings-support.mjs";

const session = mainSession({ imap: true });

const digest = {
  summary: "Ramios dienos.",
  answered: [],
  open: [{ thread_id: "t1", subject: "Sutartis", text: "Atsakyti dėl sutarties", amount: "" }],
  dev_tasks: [
    { thread_id: "", subject: "", text: "Pataisyti prisijungimą", amount: "" },
    { thread_id: "", subject: "", text: "Išleisti versiją", amount: "" },
  ],
  billing: [{ thread_id: "", subject: "", text: "Sąskaita UAB", amount: "120 €" }],
  other: "",
  threads: 4,
};

async function addImap(page, { email, password = "alice-Vx7-secret", imapPort, smtpPort, open = true }) {
  await page.getByRole("button", { name: /Kitas paštas \(IMAP\)/ }).click();
  await page.locator("[data-imap=email]").fill(email);
  await page.locator("[data-imap=password]").click();
  if (open) await page.waitForSelector("[data-server-settings]");
  await page.locator("[data-imap=password]").fill(password);
  if (imapPort) {
    await page.locator("[data-imap=imap_port]").fill(imapPort);
    await page.locator("[data-imap=smtp_port]").fill(smtpPort);
  }
  await page.locator("[data-imap-add]").click();
}

describe("dialogs", () => {
  test("the overview asks once within 15 minutes, again when refreshed, and copies the dev tasks", async () => {
    const context = await session.context({ permissions: ["clipboard-read", "clipboard-write"] });
    await session.world.signInGmail();
    const { page, sent } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/daily_digest"), (route) => route.fulfill(json(digest))),
    });
    await page.getByRole("button", { name: "Apžvalga" }).click();
    await page.waitForSelector("[data-digest-summary]");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Apžvalga" }).click();
    await page.waitForSelector("[data-digest-summary]");
    assert.equal(sentOf(sent, "daily_digest").length, 1);
    await page.getByRole("button", { name: "Atnaujinti apžvalgą" }).click();
    await waitFor(() => sentOf(sent, "daily_digest").length === 2, "the forced overview");
    await page.locator("[data-digest-section='Užduotys komandai']").getByRole("button", { name: /Kopijuoti/ }).click();
    await waitFor(async () => (await page.evaluate(() => navigator.clipboard.readText())) === "1. Pataisyti prisijungimą\n2. Išleisti versiją", "the clipboard");
    assert.equal(await page.locator("[data-digest-item][disabled]").count(), 3);
    await context.close();
  });

  test("the calendar row follows the status: ok, permission, and api with its enable link", async () => {
    const context = await session.context();
    const answers = [
      { state: "ok", email: "ona@x.lt", message: "" },
      { state: "permission", email: "", message: "" },
      { state: "api", email: "", message: "Enable it at https://console.example/apis/calendar?project=7 and retry" },
    ];
    const { page } = await session.open(context, {
      before: (p) => p.route((url) => isPath(url, "/invoke/calendar_status"), (route) => route.fulfill(json(answers.length > 1 ? answers.shift() : answers[0]))),
    });
    await page.getByRole("button", { name: "Nustatymai", exact: true }).first().click();
    await page.locator("[data-section-button=account]").click();
    await page.locator("[data-mailbox-toggle]:not([disabled])").first().click();
    await page.waitForSelector("[data-calendar-hint]:has-text('✓ Prijungta')");
    assert.ok(await page.getByRole("button", { name: "Prijungti iš naujo" }).isVisible());
    await page.locator("[data-mailbox-toggle]:not([disabled])").first().click();
    await page.locator("[data-mailbox-toggle]:not([disabled])").first().click();
    await page.waitForSelector("[data-calendar-hint]:has-text('leisti prieigą')");
    await page.locator("[data-mailbox-toggle]:not([disabled])").first().click();
    await page.locator("[data-mailbox-toggle]:not([disabled])").first().click();
    await page.waitForSelector("[data-calendar-hint]:has-text('Calendar API')");
    await page.getByRole("button", { name: "Įjungti" }).click();
    await waitForCall(session.world, "opener.open_url https://console.example/apis/calendar?project=7");
    await context.close();
  });

  test("add-mailbox: TLS 993/465 and STARTTLS 143/587 on Dovecot and the sink; letters in a port are sent as 0", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await page.getByRole("button", { name: "Nustatymai", exact: true }).first().click();
    await page.locator("[data-section-button=account]").click();
    await page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    // The core reads port 0 as the protocol's own port, so this one still connects over TLS.
    await addImap(page, { email: "alice@brindlet.test", imapPort: "99x", smtpPort: "465" });
    await page.waitForSelector("[data-add-mailbox]", { state: "detached", timeout: 30_000 });
    assert.equal(sentOf(sent, "add_imap_account")[0].input.imap_port, 0);
    assert.equal(sentOf(sent, "add_imap_account")[0].input.username, "alice@brindlet.test");
    await page.waitForSelector("[data-mailbox] :text('alice@brindlet.test')");

    await page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await addImap(page, { email: "zygis@brindlet.test", password: 'p"a\\ss-ž-Zr9-secret', imapPort: "143", smtpPort: "587" });
    await page.waitForSelector("[data-add-mailbox]", { state: "detached", timeout: 30_000 });
    await page.waitForSelector("[data-mailbox] :text('zygis@brindlet.test')");

    await page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await addImap(page, { email: "zygis@brindlet.test", password: "neteisingas", imapPort: "143", smtpPort: "587" });
    await page.waitForSelector("[data-add-error]", { timeout: 30_000 });
    assert.equal(await page.locator("[data-add-mailbox]").count(), 1, "a failure keeps the dialog open");
    await context.close();
  });

  test("mailboxes: a drag reorders them, the automatic swatch clears the colour, a late second Pašalinti only arms again", async () => {
    const context = await session.context();
    const { page, sent } = await session.open(context);
    await page.getByRole("button", { name: "Nustatymai", exact: true }).first().click();
    await page.locator("[data-section-button=account]").click();
    const order = async () => (await session.world.invoke("list_accounts")).accounts.filter((a) => a.email).map((a) => a.email);
    const before = await order();
    assert.ok(before.length >= 3, before.join(","));
    const last = page.locator(`[data-mailbox]:has-text('${before.at(-1)}') [data-grip]`);
    const first = page.locator(`[data-mailbox]:has-text('${before[0]}')`);
    const from = await last.boundingBox();
    const to = await first.boundingBox();
    await page.mouse.move(from.x + 4, from.y + 4);
    await page.mouse.down();
    await page.mouse.move(from.x + 4, from.y - 20, { steps: 4 });
    await page.mouse.move(to.x + 40, to.y + 10, { steps: 6 });
    await page.mouse.up();
    await waitFor(async () => (await order())[0] === before.at(-1), "the new order");

    const row = page.locator(`[data-mailbox]:has-text('${before[1]}')`);
    await row.locator("[data-mailbox-toggle]").click();
    await row.locator("[title=Automatinė]").click();
    await waitFor(() => sentOf(sent, "set_account_color").some((b) => b.color === ""), "the cleared colour");

    const remove = row.locator("[data-remove-mailbox]");
    await remove.click();
    assert.equal(await remove.textContent(), "Tikrai pašalinti?");
    await page.clock.runFor(4100);
    assert.equal(await remove.textContent(), "Pašalinti");
    await remove.click();
    assert.equal(await remove.textContent(), "Tikrai pašalinti?");
    assert.equal(sentOf(sent, "remove_account").length, 0);
    await context.close();
  });

  test("a known domain keeps the server settings shut; a Microsoft consumer address warns without blocking", async () => {
    const context = await session.context();
    const { page } = await session.open(context);
    await page.getByRole("button", { name: "Nustatymai", exact: true }).first().click();
    await page.locator("[data-section-button=account]").click();
    await page.getByRole("button", { name: "Pridėti dėžutę" }).click();
    await page.getByRole("button", { name: /Kitas paštas \(IMAP\)/ }).click();
    await page.locator("[data-imap=email]").fill("ona@icloud.com");
    // Leaving the address asks for the guess; an unknown domain would open the server settings.
    const guessed = page.waitForResponse((r) => isPath(r.url(), "/invoke/guess_imap"));
    await page.locator("[data-imap=password]").click();
    await guessed;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    assert.equal(await page.locator("[data-server-settings]").count(), 0);
    await page.locator("[data-server-toggle]").click();
    assert.equal(await page.locator("[data-imap=imap_host]").inputValue(), "imap.mail.me.com");
    await page.locator("[data-imap=email]").fill("ona@outlook.com");
    await page.locator("[data-imap=password]").fill("x");
    assert.equal(await page.locator("[data-ms-warning]").count(), 1);
    assert.equal(await page.locator("[data-imap-add]").isDisabled(), false);
    await context.close();
  });

  test("the update card shows English notes, a forced check says latest, and a failed update opens its log", async () => {
    const context = await session.context();
    await context.addInitScript(() => localStorage.setItem("ui-lang", "en"));
    let available = "9.9.9";
    const { page } = await session.open(context, {
      before: (p) =>
        p.route(
          (url) => isPath(url, "/invoke/check_update"),
          (route) => route.fulfill(json({ current: "0.39.174", available, notes: "## 9.9.9\n- Greitesnė paieška\n  en: Faster search", source_dir: "", source_found: false })),
        ),
    });
    await page.waitForSelector("[data-update-card]");
    await page.locator("[data-update-card] button").first().click();
    assert.equal(await page.locator("[data-update-notes]").textContent(), "v9.9.9\n- Faster search");

    available = null;
    await session.world.emit("update-available", { current: "0.39.174", available: null, notes: "", source_dir: "", source_found: false }, "main");
    await page.waitForSelector("[data-update-card]", { state: "detached" });
    await page.locator("[data-version-button]").click();
    await page.waitForSelector("[data-version-button]:has-text('Brindlet 0.39.174')");
    await page.waitForSelector("text=You have the latest version (0.39.174)");

    await session.world.emit("update-failed", "1\n2\nlast one\nlast two\nlast three", "main");
    await page.waitForSelector("text=last three");
    await page.getByRole("button", { name: "Log" }).click();
    await waitForCall(session.world, "opener.open_path");
    await context.close();
  });
});
