// The file preview under the page policy: object URLs of the core's bytes, typed by the file's
// extension, show as image, PDF, text and audio without a policy violation and run nothing.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { launchBrowser, startTesthost } from "./support.mjs";

let host;
let browser;
let page;

before(async () => {
  host = await startTesthost();
  browser = await launchBrowser();
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.hostileCalls = 0;
    window.__hostile = () => (window.hostileCalls += 1);
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
  });
  page = await context.newPage();
  await page.goto(host.page("/test/reader.html"));
  await page.waitForSelector("body[data-ready]");
  await page.evaluate(() => window.readerFixture.show("<p>x</p>", true));
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const png1x1 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
const pdf = b64("%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj 3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF");
function wav() {
  const data = Buffer.alloc(800);
  const head = Buffer.alloc(44);
  head.write("RIFF", 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write("WAVEfmt ", 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(8000, 24);
  head.writeUInt32LE(8000, 28);
  head.writeUInt16LE(1, 32);
  head.writeUInt16LE(8, 34);
  head.write("data", 36);
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]).toString("base64");
}

async function preview(filename, mime, base64, selector) {
  await page.evaluate(() => (window.violations = []));
  await page.evaluate(([f, m, d]) => window.readerFixture.preview(f, m, d), [filename, mime, base64]);
  await page.waitForSelector(`[data-file-preview] ${selector}`, { state: "attached" });
  await page.waitForTimeout(200);
}

const violations = () => page.evaluate(() => window.violations);

describe("file preview", () => {
  test("an image, a PDF, audio and Lithuanian text show with no policy violation", async () => {
    await preview("foto.png", "", png1x1, "img");
    assert.equal(await page.locator("[data-file-preview] img").evaluate((img) => img.naturalWidth), 1);
    assert.match(await page.locator("[data-file-preview] img").getAttribute("src"), /^blob:/);
    assert.deepEqual(await violations(), []);

    await preview("sutartis.pdf", "", pdf, "iframe");
    assert.match(await page.locator("[data-file-preview] iframe").getAttribute("src"), /^blob:/);
    assert.deepEqual(await violations(), []);

    await preview("garsas.wav", "", wav(), "audio");
    await page.waitForFunction(() => document.querySelector("[data-file-preview] audio").readyState >= 1);
    assert.deepEqual(await violations(), []);

    await preview("pastabos.txt", "", b64("Ąžuolas šąla čia"), "[data-preview-text]");
    assert.equal(await page.locator("[data-preview-text]").textContent(), "Ąžuolas šąla čia");
  });

  test("HTML as an attachment, HTML named .pdf and an SVG with a script run nothing", async () => {
    const html = "<p>labas</p><script>parent.__hostile()</script><img src=x onerror=parent.__hostile()>";
    await preview("laiskas.html", "text/html", b64(html), "[data-preview-text]");
    assert.equal(await page.locator("[data-preview-text]").textContent(), html);
    await preview("x.pdf", "", b64(`<html><body>${html}</body></html>`), "iframe");
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" onload="parent.__hostile()"><script>parent.__hostile()</script><rect width="10" height="10"/></svg>`;
    await preview("piesinys.svg", "", b64(svg), "img");
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.hostileCalls), 0);
  });
});
