// The thread list windows its rows: the real main view over a fake host with 10,000 loaded rows.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

describe("windowed thread list", () => {
  test("10,000 rows keep under 150 row elements; the end scrolls in; j from the last visible row brings the next one", async () => {
    const page = await rig.browser.newPage({ ...contextOptions, viewport: { width: 1400, height: 860 } });
    await page.goto(rig.host.page("/test/main.html", "rows=10000"));
    await page.waitForSelector("[data-thread=t0]");
    assert.ok((await page.locator("[data-thread]").count()) < 150);

    await page.locator("[data-thread-list]").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForSelector("[data-thread=t9999]");
    assert.ok((await page.locator("[data-thread]").count()) < 150);

    await page.locator("[data-thread-list]").evaluate((el) => (el.scrollTop = 0));
    await page.waitForSelector("[data-thread=t0]");
    const visible = await page.locator("[data-thread]").evaluateAll((rows) => {
      const list = document.querySelector("[data-thread-list]").getBoundingClientRect();
      return rows.filter((r) => r.getBoundingClientRect().bottom <= list.bottom).map((r) => r.dataset.thread);
    });
    const lastVisible = visible[visible.length - 1];
    const nextId = `t${Number(lastVisible.slice(1)) + 1}`;
    await page.click(`[data-thread=${lastVisible}]`);
    await page.keyboard.press("j");
    const next = await page.waitForSelector(`[data-thread=${nextId}]`);
    const inside = await next.evaluate((el) => {
      const list = document.querySelector("[data-thread-list]").getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return box.top >= list.top && box.bottom <= list.bottom + 1;
    });
    assert.ok(inside, "the next row is scrolled into view");
    // The pinned header names the group of the rows at the top.
    assert.ok((await page.locator("[data-pinned-header]").textContent()).length > 0);
    await page.close();
  });

  test("a row without a subject shows the interface's words for it in the page's language", async () => {
    const page = await rig.browser.newPage({ ...contextOptions, viewport: { width: 1400, height: 860 } });
    await page.goto(rig.host.page("/test/main.html", "rows=100"));
    await page.waitForSelector("[data-thread=t0]");
    // The subject is raw to the page translator (it is the sender's text), so its stand-in is translated by the row.
    await page.evaluate(() => {
      const { store } = window.mainFixture.page;
      store.set({ rows: store.get().rows.map((r, i) => (i === 0 ? { ...r, subject: "" } : r)) });
    });
    await page.locator("[data-thread=t0]", { hasText: "(no subject)" }).waitFor();
    await page.close();
  });

  test("a scroll set by script on every frame is not pulled back when new rows are measured", async () => {
    const page = await rig.browser.newPage({ ...contextOptions, viewport: { width: 1400, height: 860 } });
    // Snippets that wrap where the guessed heights do not expect: rows change height when measured.
    await page.goto(rig.host.page("/test/main.html", "rows=10000&snippets=wide"));
    await page.waitForSelector("[data-thread=t0]");
    // Each frame moves past the whole window, so every frame measures rows that were only estimated.
    const landed = await page.locator("[data-thread-list]").evaluate(
      (el) =>
        new Promise((resolve) => {
          const seen = [];
          let k = 0;
          const step = () => {
            if (k > 0) seen.push([k * 3000, el.scrollTop]);
            if (k++ === 20) return resolve(seen);
            el.scrollTop = k * 3000;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
    );
    // Rows measured above the fold may shift the place by their change in height, never by a frame's scroll.
    for (const [set, at] of landed) assert.ok(Math.abs(at - set) < 500, `set ${set}, found ${at}`);
    await page.close();
  });
});
