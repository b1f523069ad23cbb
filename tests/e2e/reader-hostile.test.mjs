// The hostile corpus: each mail seeded on the fake Gmail server, synced for real and opened through the
// list into the real body view. Every payload would call window.__hostile(), which the page counts.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { basename, join } from "node:path";
import { before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";

import { testMoment } from "./clock.mjs";
import { mainSession, rowInView } from "./main-support.mjs";

const session = mainSession();
const corpus = join(fileURLToPath(new URL(".", import.meta.url)), "..", "support", "fixtures", "eml", "hostile");
const files = readdirSync(corpus).filter((f) => f.endsWith(".eml")).sort();

// What a page of the program may fetch: its own files and the command and event routes.
const allowed = (url, base) => url.startsWith(`${base}/`) && /^\/(invoke\/|assets\/|events|locales\/|\?|$)/.test(url.slice(base.length));

describe("hostile mail", () => {
  before(async () => {
    await session.world.signInGmail();
    let at = testMoment - files.length * 60_000;
    for (const file of files) {
      const id = `x-${basename(file, ".eml")}`;
      await session.world.seedEml(readFileSync(join(corpus, file), "utf8"), { id, threadId: id, internalDate: (at += 60_000) });
    }
    await session.world.invoke("sync", {});
    await session.world.invoke("save_prefs", { prefs: { onboarded: true, remoteImages: "ask", markRead: "never" } });
  });

  test("runs no script, fetches nothing, never navigates and cannot restyle or cover the window", async () => {
    const context = await session.context();
    await context.addInitScript(() => {
      window.hostileCalls = 0;
      window.__hostile = () => (window.hostileCalls += 1);
    });
    const page = await context.newPage();
    const openedBefore = (await session.world.calls()).length;
    const stray = [];
    const base = session.world.host.base;
    page.on("request", (r) => !allowed(r.url(), base) && stray.push(r.url()));
    const popups = [];
    context.on("page", (p) => popups.push(p.url()));
    await page.goto(session.world.host.page("/"));
    await page.waitForSelector('[data-view="main"] [data-list-column]');
    const start = page.url();
    const sidebarLook = () => page.locator("[data-list-column]").evaluate((e) => [getComputedStyle(e).display, getComputedStyle(e).backgroundColor, getComputedStyle(document.body).backgroundColor]);
    const before = await sidebarLook();

    for (const file of files) {
      const id = `x-${basename(file, ".eml")}`;
      await (await rowInView(page, id)).click();
      await page.waitForSelector(`[data-thread-reader="${id}"] [data-message-body]`);
      const body = page.locator(`[data-thread-reader="${id}"] [data-message-body]`);
      for (const sel of ["a", "area", "summary", "#go"]) {
        const inner = body.locator(`css=${sel}`);
        for (let i = 0; i < (await inner.count()); ++i) await inner.nth(i).click({ force: true, timeout: 2000 }).catch(() => undefined);
      }
      await page.waitForTimeout(100);
      const left = await body.evaluate((hostEl) => {
        const bad = [];
        for (const el of hostEl.shadowRoot.querySelectorAll("*")) {
          if (["script", "iframe", "form", "meta", "base", "object", "embed", "input", "button", "frame"].includes(el.localName)) bad.push(el.localName);
          for (const a of el.attributes) if (/^on/i.test(a.name) || /^\s*(javascript|vbscript|data:text)/i.test(a.value)) bad.push(`${el.localName}[${a.name}]`);
        }
        const over = hostEl.shadowRoot.getElementById("over")?.getBoundingClientRect();
        const box = hostEl.getBoundingClientRect();
        if (over && (over.top < box.top - 1 || over.left < box.left - 1)) bad.push("overlay escapes the body");
        return bad;
      });
      assert.deepEqual(left, [], file);
    }
    assert.equal(await page.evaluate(() => window.hostileCalls), 0);
    assert.deepEqual(stray, []);
    assert.equal(page.url(), start);
    assert.deepEqual(popups, []);
    assert.deepEqual(await sidebarLook(), before);
    const opened = (await session.world.calls()).slice(openedBefore).filter((c) => c.startsWith("opener.open_url"));
    assert.deepEqual(opened, [], "a clicked link waits for the guard's answer");
    await context.close();
  });
});
