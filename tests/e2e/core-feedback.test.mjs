// The feedback dialog against the real core; only send_email is answered by the test, which keeps
// what the dialog would have mailed, and the file picker chooses what the test queued on the host.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, describe, test } from "node:test";

import { coreSession, isPath } from "./core-support.mjs";

const session = coreSession();
const files = mkdtempSync(join(tmpdir(), "brindlet-shots-"));
after(() => rmSync(files, { recursive: true, force: true }));

const png = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNk+M8AAQUBAScY42YAAAAASUVORK5CYII=",
  "base64",
);

// Sends go to `answer`, one request at a time; every other command reaches the core.
async function feedbackContext(answer) {
  const context = await session.context({ lang: "en" });
  const sent = [];
  await context.route(
    (url) => isPath(url, "/invoke/send_email"),
    async (route) => {
      sent.push(JSON.parse(route.request().postData()).input);
      await answer(route, sent.length);
    },
  );
  return { context, sent };
}

async function openBugReport(page) {
  await page.getByRole("button", { name: "Help and feedback" }).click();
  await page.getByRole("menuitem", { name: "Report a bug…" }).click();
  await page.locator("[data-feedback=bug]").waitFor();
  return page.locator("[data-feedback=bug] textarea");
}

// Pastes image files into the text area as the clipboard would.
function paste(area, images) {
  return area.evaluate((element, list) => {
    const data = new DataTransfer();
    for (const { name, bytes } of list) data.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
    element.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, images);
}

const chips = (page) => page.locator("[data-feedback=bug] [data-raw]").filter({ hasText: /\.png$/ });

async function waitFor(check) {
  for (let i = 0; i < 200; ++i) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error("the condition never held");
}

describe("feedback", () => {
  test("a bug report mails the text, footer, screenshots and the log last", async () => {
    const { context, sent } = await feedbackContext((route) => route.fulfill({ status: 200, body: "null" }));
    const shot = join(files, "shot.png");
    writeFileSync(shot, png);
    await session.host.post("/test/dialog", [shot]);
    const page = await session.open(context);
    const area = await openBugReport(page);
    await area.fill("  The calendar hangs\nwhen I open it  ");
    await page.getByRole("button", { name: "Add a screenshot" }).click();
    await waitFor(async () => (await chips(page).count()) === 1);
    const picker = (await session.calls()).find((c) => c.startsWith("plugin:dialog|open main "));
    const { options } = JSON.parse(picker.slice("plugin:dialog|open main ".length));
    assert.equal(options.multiple, true);
    assert.deepEqual(options.filters.map((f) => f.name), ["Images"]);
    assert.ok(options.filters[0].extensions.includes("png"), options.filters[0].extensions.join());
    const bytes = [...png];
    await paste(area, [
      { name: "image.png", bytes },
      { name: "image.png", bytes },
    ]);
    await waitFor(async () => (await chips(page).count()) === 3);
    await paste(area, [
      { name: "clip.png", bytes },
      { name: "clip.png", bytes: [...bytes, 0] },
    ]);
    await waitFor(async () => (await chips(page).count()) === 5);
    assert.equal(await area.inputValue(), "  The calendar hangs\nwhen I open it  ", "a pasted image inserts no text");

    await page.getByRole("button", { name: "Send", exact: true }).click();
    await page.locator("[data-feedback=bug]").waitFor({ state: "detached" });
    await page.getByText("Thanks! We got it – we'll reply by email.").waitFor();

    assert.equal(sent.length, 1);
    const { attachments, ...input } = sent[0];
    const version = await page.evaluate(() => window.core.invoke("plugin:app|version"));
    const os = await page.evaluate(() => window.core.invoke("system_info"));
    assert.deepEqual(input, {
      to: "support@example.test",
      cc: "",
      subject: "[Bug] The calendar hangs",
      body: `The calendar hangs\nwhen I open it\n\n—\nBrindlet ${version}\nOS: ${os}\nApp language: en`,
      thread_id: null,
      reply_to_message_id: null,
      signature_html: "",
    });
    assert.equal(attachments.length, 6);
    assert.equal(attachments[0], shot);
    const pasted = attachments.slice(1, 5).map((p) => basename(p));
    assert.equal(new Set(pasted).size, 4, pasted.join());
    assert.match(pasted[0], /^screenshot-\d{14}-[0-9a-z]{4}\.png$/);
    assert.match(pasted[1], /^screenshot-\d{14}-[0-9a-z]{4}\.png$/);
    assert.match(pasted[2], /^clip.*\.png$/);
    assert.match(pasted[3], /^clip.*\.png$/);
    for (const path of attachments) assert.ok(existsSync(path), path);
    assert.equal(basename(attachments[5]), "brindlet-log.txt", "the log comes last");
    await context.close();
  });

  test("a second send while one runs is ignored, Escape waits, and a failure keeps the content", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const { context, sent } = await feedbackContext(async (route, n) => {
      if (n > 1) return route.fulfill({ status: 200, body: "null" });
      await held;
      await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("Nepavyko išsiųsti laiško") });
    });
    const page = await session.open(context);
    const area = await openBugReport(page);
    await area.fill("Sending twice");
    await area.press("Control+Enter");
    await area.press("Control+Enter");
    await waitFor(() => sent.length === 1);
    await page.keyboard.press("Escape");
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator("[data-feedback=bug]").count(), 1, "Escape does nothing while sending");
    release();
    await page.locator("[data-sonner-toast][data-type=error]").waitFor();
    assert.equal(await area.inputValue(), "Sending twice");
    assert.equal(sent.length, 1);

    await area.press("Control+Enter");
    await page.locator("[data-feedback=bug]").waitFor({ state: "detached" });
    assert.equal(sent.length, 2);
    await context.close();
  });

  test("a toast title with a line break is one line of the exported log", async () => {
    const context = await session.context({ lang: "en" });
    const page = await session.open(context);
    await page.evaluate(() => window.core.toast.error("Sync stopped\nthe server closed the connection"));
    const line = await waitFor(async () => {
      const path = await page.evaluate(() => window.core.invoke("log_export"));
      return readFileSync(path, "utf8")
        .split("\n")
        .find((l) => l.includes("Sync stopped"));
    });
    assert.match(line, /Sync stopped ⏎ the server closed the connection$/);
    await context.close();
  });

  test("the menu and the dialog fade and zoom in, the dialog over 200 ms; with reduced motion at once", async () => {
    const motion = (locator) =>
      locator.evaluate((el) => {
        const style = getComputedStyle(el);
        return { name: style.animationName, duration: style.animationDuration, scale: style.getPropertyValue("--tw-enter-scale").trim() };
      });
    for (const reducedMotion of ["no-preference", "reduce"]) {
      const context = await session.context({ lang: "en", reducedMotion });
      const page = await session.open(context);
      await page.getByRole("button", { name: "Help and feedback" }).click();
      const menu = await motion(page.getByRole("menu"));
      await page.getByRole("menuitem", { name: "Report a bug…" }).click();
      const dialog = await motion(page.getByRole("dialog"));
      if (reducedMotion === "reduce") assert.deepEqual([menu.name, dialog.name], ["none", "none"]);
      else {
        assert.equal(menu.name, "enter");
        assert.deepEqual(dialog, { name: "enter", duration: "0.2s", scale: "0.95" });
      }
      await context.close();
    }
  });
});
