// The interface translation in headless Chromium on the fixture page (German): a 2,000-row list
// translated as it enters the page, 200 rows re-rendered, and single lookups.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_translate.mjs
import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_translate.mjs");
  process.exit(2);
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  await context.addInitScript(() => localStorage.setItem("ui-lang", "de"));
  const page = await context.newPage();
  await page.goto(host.page("/test/core.html"));
  await page.waitForSelector("[data-testid=narrow]", { state: "attached" });

  const results = await page.evaluate(async () => {
    // A thread-list row: fixed texts, a pattern text, a time and user content.
    const row = (i) => {
      const element = document.createElement("div");
      element.innerHTML =
        `<span title="Archyvuoti">Gautieji</span><span>Atnaujinta 14:${String(i % 60).padStart(2, "0")}</span>` +
        `<b data-raw="">Jonas Jonaitis</b><span>Svarbu</span><button aria-label="Ištrinti">Ištrinti</button><i>12:30</i>`;
      return element;
    };
    const list = document.createElement("section");
    for (let i = 0; i < 2000; ++i) list.append(row(i));
    const nodes = document.createNodeIterator(list, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    let count = 0;
    while (nodes.nextNode()) ++count;

    // The observer translates in a microtask queued by the insertion, before this one resumes.
    let start = performance.now();
    document.body.append(list);
    await Promise.resolve();
    const tree = performance.now() - start;
    const first = list.firstElementChild.firstElementChild;
    const translated = first.textContent === "Posteingang";

    const spans = [...list.querySelectorAll("div > span:first-child")].slice(0, 200);
    start = performance.now();
    spans.forEach((span, i) => (span.textContent = i % 2 ? "Juodraščiai" : "Išsiųsti"));
    await Promise.resolve();
    const rerender = performance.now() - start;
    const retranslated = first.textContent === "Gesendet";

    const perCall = (text) => {
      const rounds = 20000;
      const begin = performance.now();
      for (let i = 0; i < rounds; ++i) window.core.translate(text);
      return ((performance.now() - begin) * 1000) / rounds;
    };
    return {
      count,
      tree,
      rerender,
      ok: translated && retranslated,
      hit: perCall("Gautieji"),
      pattern: perCall("Atnaujinta 14:05"),
      miss: perCall("Šis tekstas nėra kataloge"),
    };
  });
  if (!results.ok) throw new Error("the rows were not translated");
  console.log(`translateTree: ${results.count} nodes in ${results.tree.toFixed(1)} ms`);
  console.log(`re-render 200 rows: ${results.rerender.toFixed(1)} ms`);
  console.log(
    `lookup: hit/pattern/miss ${results.hit.toFixed(2)}/${results.pattern.toFixed(2)}/${results.miss.toFixed(2)} µs`,
  );
} finally {
  await browser.close();
  host.stop();
}
