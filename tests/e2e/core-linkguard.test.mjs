// Links the user follows: the guard dialog in the main page, at once in a pop-out, and what reaches
// the system's opener.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { coreSession } from "./core-support.mjs";

const session = coreSession();

const longTarget = `https://example.com/${"a".repeat(480)}`;

async function opened() {
  return (await session.calls()).filter((c) => c.startsWith("opener.open_url ")).map((c) => c.slice(16));
}

// What reached the opener since `mark` (a count of earlier opens), once `count` entries have.
async function openedSince(mark, count) {
  for (let i = 0; i < 200; ++i) {
    const urls = (await opened()).slice(mark);
    if (urls.length >= count) return urls;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`fewer than ${count} links reached the opener`);
}

// A mailto link opens at once everywhere; once it arrives, every earlier click has been handled.
async function openedBeforeMailto(page, mark) {
  await page.getByTestId("mailto").click();
  for (let i = 0; i < 200; ++i) {
    const urls = (await opened()).slice(mark);
    if (urls.at(-1) === "mailto:someone@example.org") return urls.slice(0, -1);
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error("the mailto link never reached the opener");
}

const mark = async () => (await opened()).length;

const dialog = (page) => page.locator("[data-link-guard]");

describe("link guard in the main page", () => {
  test("a link opens after the dialog, showing its real host, and the whole target reaches the opener", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context);
    const start = await mark();

    await page.getByTestId("plain").click();
    await dialog(page).waitFor();
    assert.equal(await page.getByTestId("link-host").textContent(), "example.com");
    assert.equal(await page.getByRole("button", { name: "Open" }).evaluate((b) => b === document.activeElement), true);
    assert.equal(await page.getByText("The link's text shows").count(), 0);
    assert.equal(await mark(), start, "nothing opens before the dialog is answered");
    await page.keyboard.press("Enter");
    assert.deepEqual(await openedSince(start, 1), ["https://www.example.com/page"]);
    await dialog(page).waitFor({ state: "detached" });

    await page.getByTestId("long").click();
    const shown = await page.getByTestId("link-target").textContent();
    assert.equal(shown, `${longTarget.slice(0, 300)}…`);
    await page.getByRole("button", { name: "Open" }).click();
    assert.equal((await openedSince(start, 2))[1], longTarget);

    await page.getByTestId("subdomain").click();
    assert.equal(await page.getByTestId("link-host").textContent(), "mail.example.com");
    assert.equal(await dialog(page).locator("b").count(), 0, "a subdomain is no look-alike");
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal((await openedBeforeMailto(page, start)).length, 2, "a cancelled link opens nothing");
    await context.close();
  });

  test("a look-alike warns even with confirmation off, and nothing opens on cancel", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context);
    const start = await mark();
    await page.getByTestId("plain").click();
    await page.getByRole("checkbox", { name: "Don't ask again" }).click();
    await page.getByRole("button", { name: "Open" }).click();
    await openedSince(start, 1);
    assert.equal(await page.evaluate(() => window.core.prefs.confirmLinks), false);

    await page.getByTestId("plain").click();
    assert.deepEqual(await openedSince(start, 2), ["https://www.example.com/page", "https://www.example.com/page"]);
    assert.equal(await dialog(page).count(), 0, "opens at once without the dialog");

    await page.getByTestId("lookalike").click();
    await dialog(page).waitFor();
    assert.equal(await page.getByTestId("link-host").textContent(), "example.com.evil.example.net");
    assert.equal(await dialog(page).locator("b[data-raw]").textContent(), "example.com");
    assert.equal(await page.getByRole("checkbox").count(), 0);
    const open = page.getByRole("button", { name: "Open" });
    assert.match(await open.getAttribute("class"), /bg-destructive/);
    assert.equal(await open.evaluate((b) => b === document.activeElement), false);
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    assert.equal((await openedBeforeMailto(page, start)).length, 2, "a cancelled look-alike opens nothing");
    await page.evaluate(() => window.core.setPref("confirmLinks", true));
    await session.waitForStored((prefs) => prefs.confirmLinks === true);
    await context.close();
  });

  test("a handled click, a right button and a tel link open nothing", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context);
    const address = page.url();
    const start = await mark();
    await page.getByTestId("prevented").click();
    await page.getByTestId("plain").click({ button: "right" });
    await page.keyboard.press("Escape");
    await page.getByTestId("tel").click();
    assert.equal(await dialog(page).count(), 0);
    assert.deepEqual(await openedBeforeMailto(page, start), []);
    assert.equal(page.url(), address);
    await context.close();
  });
});

describe("link guard in a pop-out", () => {
  test("a web link reaches the opener at once", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context, "w=thread&id=t1");
    const start = await mark();
    await page.getByTestId("lookalike").click();
    assert.deepEqual(await openedSince(start, 1), ["https://example.com.evil.example.net/login"]);
    assert.equal(await dialog(page).count(), 0);
    await context.close();
  });
});
