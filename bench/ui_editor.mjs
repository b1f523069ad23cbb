// The body editor in headless Chromium on its fixture page, each figure beside a floor measured in
// the same run: key to paint on a 5,000-word formatted body (floor: a bare editable area holding the
// same body), a one-word bounded change in 30 KB (floor: the same text set as plain elements), the
// grammar diff at its 2,000 × 2,000 token cap (floor: a bare typed-array LCS fill over the same token
// ids), and the spelling word list of 3,000 words (floor: one white-space split).
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_editor.mjs
import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_editor.mjs");
  process.exit(2);
}

const words = (n, seed = 0) => Array.from({ length: n }, (_, i) => ["laiškas", "rytoj", "susitikimas", "ačiū", "projektas", "žinutė", "sąskaita"][(i * 7 + seed) % 7] + (i % 13)).join(" ");
const formatted = (text) =>
  text
    .split(" ")
    .reduce((lines, w, i) => (i % 12 === 0 ? [...lines, [w]] : (lines[lines.length - 1].push(w), lines)), [])
    .map((line, i) => `<div>${i % 5 === 0 ? `<b>${line[0]}</b> ` : ""}${line.slice(i % 5 === 0 ? 1 : 0).join(" ")}</div>`)
    .join("");

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  await context.addInitScript(() => localStorage.setItem("ui-lang", "lt"));
  const page = await context.newPage();
  await page.goto(host.page("/test/compose.html"));
  await page.waitForSelector("#editor");
  const body = words(5000);
  const html = formatted(body);

  // Key to paint: the key event's time to the second animation frame after it.
  const typing = async (p, selector) => {
    await p.click(selector);
    await p.keyboard.press("Control+End");
    await p.evaluate(() => {
      window.samples = [];
      document.addEventListener("keydown", (e) => requestAnimationFrame(() => requestAnimationFrame(() => window.samples.push(performance.now() - e.timeStamp))), true);
    });
    for (let i = 0; i < 60; ++i) await p.keyboard.type("a");
    await p.waitForTimeout(200);
    const samples = (await p.evaluate(() => window.samples)).sort((x, y) => x - y);
    return { p50: samples[Math.floor(samples.length * 0.5)], p95: samples[Math.floor(samples.length * 0.95)] };
  };
  await page.evaluate(([h, t]) => window.editor.load(h, t), [html, body]);
  await page.waitForFunction(() => document.querySelector("#editor b"));
  const editor = await typing(page, "#editor");
  const floorPage = await context.newPage();
  await floorPage.goto(host.page("/test/compose.html"));
  await floorPage.waitForSelector("#editor");
  await floorPage.evaluate((h) => (document.body.innerHTML = `<div id="bare" contenteditable style="min-height:200px">${h}</div>`), html);
  const floor = await typing(floorPage, "#bare");

  const pure = await page.evaluate(
    ([text30k, grammarA, grammarB, spellText]) => {
      const time = (f, rounds = 5) => {
        let best = Infinity;
        for (let i = 0; i < rounds; ++i) {
          const start = performance.now();
          f();
          best = Math.min(best, performance.now() - start);
        }
        return best;
      };
      const area = document.createElement("div");
      area.innerHTML = window.bench.textToHtml(text30k).replace(/^(\S+)/, "<b>$1</b>");
      const changed = text30k.replace(/ rytoj(\d+) /, " poryt$1 ");
      const bounded = time(() => window.bench.applyBoundedChange(area, changed));
      const plain = time(() => {
        const copy = document.createElement("div");
        copy.innerHTML = window.bench.textToHtml(changed);
      });
      const grammar = time(() => window.bench.wordDiff(grammarA, grammarB), 3);
      const tokensA = grammarA.match(/\s+|\S+/g);
      const tokensB = grammarB.match(/\s+|\S+/g);
      const ids = new Map();
      const idOf = (t) => ids.get(t) ?? (ids.set(t, ids.size), ids.size - 1);
      const a = Int32Array.from(tokensA, idOf);
      const b = Int32Array.from(tokensB, idOf);
      const lcsFloor = time(() => {
        const w = b.length + 1;
        const table = new Uint32Array((a.length + 1) * w);
        for (let i = a.length - 1; i >= 0; i--)
          for (let j = b.length - 1; j >= 0; j--) table[i * w + j] = a[i] === b[j] ? table[(i + 1) * w + j + 1] + 1 : Math.max(table[(i + 1) * w + j], table[i * w + j + 1]);
      }, 3);
      const spell = time(() => window.bench.wordsToCheck(spellText, new Set()));
      const split = time(() => spellText.split(/\s+/));
      return { bounded, plain, grammar, lcsFloor, spell, split };
    },
    // 2,000 tokens a side: 1,000 words and the spaces between them.
    [words(4300), words(1000), words(1000, 3), words(3000)],
  );

  const f = (n) => n.toFixed(2);
  console.log(`keystroke_paint_p50_ms=${f(editor.p50)}`);
  console.log(`keystroke_paint_p95_ms=${f(editor.p95)}`);
  console.log(`keystroke_paint_floor_p95_ms=${f(floor.p95)}`);
  console.log(`bounded_diff_ms=${f(pure.bounded)}`);
  console.log(`plain_rebuild_ms=${f(pure.plain)}`);
  console.log(`grammar_diff_ms=${f(pure.grammar)}`);
  console.log(`lcs_floor_ms=${f(pure.lcsFloor)}`);
  console.log(`spell_prepare_ms=${f(pure.spell)}`);
  console.log(`word_split_floor_ms=${f(pure.split)}`);
} finally {
  await browser.close();
  host.stop();
}
