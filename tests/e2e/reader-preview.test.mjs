// The file preview under the page policy: object URLs of the core's bytes, typed by the file's
// extension, show as image, PDF, text and audio without a policy violation and run nothing; a
// local file is read by the test host's core only once the user picked it.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { waitFor } from "./main-support.mjs";
import { pdf, png1x1, wav } from "./preview-files.mjs";
import { hostAndBrowser, tempFolder } from "./support.mjs";

let page;

// A fixture page that counts hostile calls and policy violations.
async function fixturePage() {
  const context = await rig.browser.newContext(contextOptions);
  await context.addInitScript(() => {
    window.hostileCalls = 0;
    window.__hostile = () => (window.hostileCalls += 1);
    window.violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
  });
  const fresh = await context.newPage();
  await fresh.goto(rig.host.page("/test/reader.html"));
  await fresh.waitForSelector("body[data-ready]");
  return fresh;
}

const rig = hostAndBrowser(async () => {
  page = await fixturePage();
  await page.evaluate(() => window.readerFixture.show("<p>x</p>", true));
});

const b64 = (text) => Buffer.from(text, "utf8").toString("base64");
const pdfFile = pdf(["Sutartis"]);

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

    await preview("sutartis.pdf", "", pdfFile, "iframe");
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

describe("local file preview on the core", () => {
  test("picked PNG, Lithuanian text and WAV files show with no policy violation and open in their program", async (t) => {
    const local = await fixturePage();
    const dir = tempFolder(t, "preview");
    const file = (name, bytes) => {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    };
    const text = "Ąžuolas šąla čia\nantra eilutė";
    // Each file with what the preview shows once its bytes came back from the core.
    const cases = [
      [file("foto.png", Buffer.from(png1x1, "base64")), () => {
        const img = document.querySelector("[data-file-preview] img");
        return img?.complete && img.naturalWidth === 1 && img.src.startsWith("blob:");
      }],
      [file("pastabos.txt", text), (expected) => document.querySelector("[data-file-preview] [data-preview-text]")?.textContent === expected],
      [file("garsas.wav", Buffer.from(wav(), "base64")), () => {
        const audio = document.querySelector("[data-file-preview] audio");
        return audio?.readyState >= 1 && audio.src.startsWith("blob:");
      }],
    ];
    for (const [path, shown] of cases) {
      await rig.host.post("/test/dialog", [path]);
      assert.equal(await local.evaluate(() => window.readerFixture.previewPicked()), path);
      await local.waitForFunction(shown, text);
      assert.deepEqual(await local.evaluate(() => window.violations), [], path);
    }

    const earlier = (await (await rig.host.get("/test/calls")).json()).length;
    await local.locator("[data-file-preview]").getByRole("button", { name: "Atidaryti programoje" }).click();
    await waitFor(async () => (await (await rig.host.get("/test/calls")).json()).slice(earlier).includes(`opener.open_path ${cases[2][0]}`), "the file opened in its program");
    await local.context().close();
  });

  test("a file never picked is neither read nor handed to another program", async (t) => {
    const local = await fixturePage();
    const secret = join(tempFolder(t, "preview"), "slaptas.txt");
    writeFileSync(secret, "slapta");
    await local.evaluate((path) => window.readerFixture.previewLocal(path), secret);
    const preview = local.locator("[data-file-preview]");
    await preview.locator("[data-preview-error]").waitFor();
    assert.equal(await preview.locator("[data-preview-text]").count(), 0);
    const earlier = (await (await rig.host.get("/test/calls")).json()).length;
    const looked = local.waitForResponse((r) => new URL(r.url()).pathname === "/invoke/quick_look");
    await preview.getByRole("button", { name: "Peržiūrėti kita programa" }).click();
    assert.equal((await looked).ok(), false);
    const opened = local.waitForResponse((r) => new URL(r.url()).pathname === "/invoke/open_local_file");
    await preview.getByRole("button", { name: "Atidaryti programoje" }).click();
    assert.equal((await opened).ok(), false);
    const calls = (await (await rig.host.get("/test/calls")).json()).slice(earlier);
    assert.deepEqual(calls.filter((c) => c.startsWith("opener.")), []);
    await local.context().close();
  });
});
