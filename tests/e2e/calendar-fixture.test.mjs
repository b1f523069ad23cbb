// The calendar's description reader in Chromium: an inert parse fetches nothing, and separator lines go.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

let images;
const asked = [];
before(async () => {
  images = createServer((req, res) => {
    asked.push(req.url);
    res.writeHead(200, { "Content-Type": "image/png" });
    res.end();
  });
  await new Promise((resolve) => images.listen(0, "127.0.0.1", resolve));
});
after(async () => {
  images?.close();
});

describe("event descriptions", () => {
  test("an image in the description is never fetched, and underscore lines vanish", async () => {
    const page = await rig.browser.newPage(contextOptions);
    await page.goto(rig.host.page("/test/calendar.html"));
    await page.waitForFunction(() => window.calendarFixture !== undefined);
    const { port } = images.address();
    const html = `<p>Susitikimas</p><img src="http://127.0.0.1:${port}/pixel.png" onerror="window.ran = 1"><p>__________________</p>Darbotvarkė<br>1. Kaina`;
    const text = await page.evaluate((h) => window.calendarFixture.plainDescription(h), html);
    assert.equal(text, "Susitikimas\nDarbotvarkė\n1. Kaina");
    await page.waitForTimeout(300);
    assert.deepEqual(asked, []);
    assert.equal(await page.evaluate(() => window.ran), undefined);
    await page.close();
  });
});
