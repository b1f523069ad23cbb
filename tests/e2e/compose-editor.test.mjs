// The body editor in Chromium on its fixture page: the text model, export, bounded changes, paste, emoticons, spelling.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

const rig = hostAndBrowser();

async function open(prepare) {
  const context = await rig.browser.newContext(contextOptions);
  await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
  const page = await context.newPage();
  if (prepare) await prepare(page);
  await page.goto(rig.host.page("/test/compose.html"));
  await page.waitForSelector("#editor");
  return { context, page };
}

const editor = (page) => page.locator("#editor");

describe("body editor", () => {
  test("a loaded formatted body is adopted as its text model; export keeps layout styles only and links addresses", async () => {
    const { context, page } = await open();
    await page.evaluate(() =>
      window.editor.load('<div><b style="color: red; margin-left: 4px">Sveiki</b></div><ol><li>vienas</li><li>du</li></ol><div>žr. www.example.org.</div><div><br></div>', "Sveiki 1. vienas 2. du žr. www.example.org"),
    );
    await page.waitForFunction(() => window.editor.text() !== "");
    assert.equal(await page.evaluate(() => window.editor.text()), "Sveiki\n1. vienas\n2. du\nžr. www.example.org.\n\n");
    const html = await page.evaluate(() => window.editor.html());
    assert.match(html, /<b style="margin-left: 4px;?">Sveiki<\/b>/);
    assert.doesNotMatch(html, /color/);
    assert.match(html, /<a href="https:\/\/www\.example\.org">www\.example\.org<\/a>\./);
    await context.close();
  });

  test("a one-word change keeps the formatting and undoes with Ctrl+Z; a large one falls back to plain text", async () => {
    const { context, page } = await open();
    await page.evaluate(() => window.editor.load("<b>Labas</b> rytas, <i>Jonai</i>", "Labas rytas, Jonai"));
    await page.waitForFunction(() => document.querySelector("#editor b"));
    await page.evaluate(() => window.editor.set("Labas vakaras, Jonai"));
    await page.waitForFunction(() => document.querySelector("#editor").textContent === "Labas vakaras, Jonai");
    assert.equal(await editor(page).locator("b").textContent(), "Labas");
    assert.equal(await editor(page).locator("i").textContent(), "Jonai");
    await editor(page).focus();
    await page.keyboard.press("Control+z");
    await page.waitForFunction(() => document.querySelector("#editor").textContent === "Labas rytas, Jonai");
    await page.evaluate(() => window.editor.set("Visiškai kitas tekstas, be jokio ryšio su ankstesniu"));
    await page.waitForFunction(() => document.querySelector("#editor").textContent.startsWith("Visiškai"));
    assert.equal(await editor(page).locator("b, i").count(), 0);
    await context.close();
  });

  test("a pasted formatted page inserts only its text, with its addresses linked", async () => {
    const { context, page } = await open();
    await editor(page).click();
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData("text/html", '<h1 style="color:red">Antraštė</h1><p><b>Žr.</b> https://example.org/a</p>');
      data.setData("text/plain", "Antraštė\nŽr. https://example.org/a");
      document.querySelector("#editor").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => window.editor.text() !== "");
    assert.equal(await page.evaluate(() => window.editor.text()), "Antraštė\nŽr. https://example.org/a");
    assert.equal(await editor(page).locator("h1, b").count(), 0);
    assert.equal(await editor(page).locator("a").getAttribute("href"), "https://example.org/a");
    await context.close();
  });

  test("typed emoticons become emoji before a space, a comma or Enter; Backspace right after brings the emoticon back", async () => {
    const { context, page } = await open();
    await editor(page).click();
    await page.keyboard.type("Labas :) ");
    await page.waitForFunction(() => window.editor.text() === "Labas 🙂 ");
    await page.keyboard.press("Backspace");
    await page.waitForFunction(() => window.editor.text() === "Labas :) ");
    // Only whole words: "x:)" is not in the table.
    await page.keyboard.type("x:) <3,");
    await page.waitForFunction(() => window.editor.text() === "Labas :) x:) ❤️,");
    await page.keyboard.type(" (y)");
    await page.keyboard.press("Enter");
    await page.keyboard.type("iki");
    await page.waitForFunction(() => window.editor.text() === "Labas :) x:) ❤️, 👍\niki");
    await context.close();
  });

  test("a web address typed before Space or Enter becomes a link, its trailing marks and what follows staying outside", async () => {
    const { context, page } = await open();
    await editor(page).click();
    await page.keyboard.type("Žr. www.example.lt. ir https://a.lt/x");
    await page.keyboard.press("Enter");
    await page.keyboard.type("po");
    await page.waitForFunction(() => window.editor.text() === "Žr. www.example.lt. ir https://a.lt/x\npo");
    const links = await editor(page).locator("a").evaluateAll((as) => as.map((a) => [a.getAttribute("href"), a.textContent]));
    assert.deepEqual(links, [
      ["https://www.example.lt", "www.example.lt"],
      ["https://a.lt/x", "https://a.lt/x"],
    ]);
    await context.close();
  });

  test("unknown words are marked, except the one being typed at the caret", async () => {
    const { context, page } = await open((p) =>
      p.route(
        (url) => new URL(url).pathname === "/invoke/spell_check",
        (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ lang: "lt", bad: ["klaidaa"] }) }),
      ),
    );
    await editor(page).click();
    await page.keyboard.type("viena klaidaa ir dar klaidaa");
    await page.waitForFunction(() => CSS.highlights.get("bq-spell")?.size === 1);
    await page.keyboard.type(" ");
    await page.waitForFunction(() => CSS.highlights.get("bq-spell")?.size === 2);
    assert.equal(await editor(page).getAttribute("lang"), "lt");
    await context.close();
  });
  test("a suggestion with nothing in common with the word replaces it through the editing commands, so Ctrl+Z undoes it", async () => {
    const answer = (body) => ({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
    const { context, page } = await open(async (p) => {
      await p.route((url) => new URL(url).pathname === "/invoke/spell_check", (route) => route.fulfill(answer({ lang: "lt", bad: ["xqz"] })));
      await p.route((url) => new URL(url).pathname === "/invoke/spell_suggest", (route) => route.fulfill(answer(["abc"])));
    });
    await editor(page).click();
    await page.keyboard.type("viena xqz ir ");
    await page.waitForFunction(() => CSS.highlights.get("bq-spell")?.size === 1);
    const at = await editor(page).evaluate((root) => {
      const text = [...root.querySelectorAll("*"), root].flatMap((e) => [...e.childNodes]).find((n) => n.nodeType === 3 && n.nodeValue.includes("xqz"));
      const r = document.createRange();
      r.setStart(text, text.nodeValue.indexOf("xqz"));
      r.setEnd(text, text.nodeValue.indexOf("xqz") + 3);
      const b = r.getBoundingClientRect();
      return { x: b.left + b.width / 2, y: b.top + b.height / 2 };
    });
    await page.mouse.click(at.x, at.y, { button: "right" });
    await page.locator("[data-spell-menu]").getByRole("menuitem", { name: "abc", exact: true }).click();
    const text = async () => (await editor(page).innerText()).replace(/\u00a0/g, " ");
    assert.equal(await text(), "viena abc ir ");
    await page.keyboard.press("Control+Z");
    assert.equal(await text(), "viena xqz ir ");
    await context.close();
  });
});
