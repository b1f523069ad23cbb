// The message body pipeline and the reader in headless Chromium on the reader fixture page, each
// figure beside a floor taken in the same run: parsing the same HTML inertly, walking the same text,
// splitting the same lines, painting the same cards without bodies.
//   BRINDLET_TESTHOST=… BRINDLET_TEST_UI=… node bench/ui_body.mjs
import { launchBrowser, startTesthost } from "../tests/e2e/support.mjs";

if (!process.env.BRINDLET_TESTHOST || !process.env.BRINDLET_TEST_UI) {
  console.error("usage: BRINDLET_TESTHOST=<testhost> BRINDLET_TEST_UI=<dist-test> node bench/ui_body.mjs");
  process.exit(2);
}

const host = await startTesthost();
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(host.page("/test/reader.html"));
  await page.waitForSelector("body[data-ready]");

  const figures = await page.evaluate(() => {
    const f = window.readerFixture;
    const best = (run, rounds = 5) => {
      let min = Infinity;
      for (let i = 0; i < rounds; ++i) {
        const start = performance.now();
        run();
        min = Math.min(min, performance.now() - start);
      }
      return min;
    };
    const floorParse = (html) => best(() => new DOMParser().parseFromString(html, "text/html").documentElement.outerHTML);

    // A 300 KB newsletter: tables, images, inline styles and a style sheet.
    let block = "";
    for (let i = 0; i < 400; ++i)
      block += `<table width="600" style="background:#fff;border:1px solid #eee"><tr><td style="padding:8px;font:14px Arial"><img src="https://img.brindlet.test/p${i}.png" width="120" height="80"><p style="color:#333">Naujiena ${i}: <a href="https://example.org/n/${i}">skaityti daugiau</a> apie renginius ir nuolaidas.</p></td></tr></table>`;
    const newsletter = `<html><head><style>body{margin:0} .x td{color:red} @media (max-width:600px){table{width:100%!important}}</style></head><body>${block}</body></html>`;
    const options = { blockRemote: true, blockTrackers: true };

    // A reply chain of 40 nested quotes.
    let chain = "<p>Naujausia žinutė</p>";
    for (let i = 0; i < 40; ++i) chain = `<div>Atsakymas ${i}</div><div class="gmail_quote">On day ${i} someone wrote:<blockquote type="cite">${chain}</blockquote></div>`;
    chain = `<html><body>${chain}</body></html>`;

    // 500 hits in a rendered body.
    const words = Array.from({ length: 500 }, (_, i) => `<p>Eilutė ${i} su žodžiu sąskaita ir kitu tekstu.</p>`).join("");
    const body = () => {
      const box = document.createElement("div");
      box.innerHTML = words;
      return box;
    };
    const mark = best(() => f.mark(body(), "saskaita"));
    const walk = best(() => {
      const walker = document.createTreeWalker(body(), NodeFilter.SHOW_TEXT);
      while (walker.nextNode());
    });

    const lines = Array.from({ length: 10_000 }, (_, i) => (i > 9000 ? `> cituota ${i}` : `Eilutė ${i} tekstas`)).join("\n");
    return {
      render_newsletter_ms: best(() => f.renderOnly(newsletter, options)),
      floor_parse_newsletter_ms: floorParse(newsletter),
      render_chain_ms: best(() => f.renderOnly(chain, options)),
      floor_parse_chain_ms: floorParse(chain),
      mark_500_ms: mark,
      floor_walk_ms: walk,
      split_quote_10000_ms: best(() => f.split(lines)),
      floor_split_lines_ms: best(() => lines.split("\n").map((l) => l.trim())),
    };
  });

  const message = (i, text) => ({
    id: `m${i}`, thread_id: "t", from_addr: `Siuntėjas ${i} <s${i}@example.org>`, reply_to: "", to_addr: "testas@example.org", cc: "",
    subject: "Ilgas pokalbis", date: "", snippet: `Žinutė ${i}`, body_text: text, body_html: "", internal_date: 1_700_000_000_000 + i * 60_000,
    is_unread: false, labels: "INBOX", message_id_header: `<m${i}@example.org>`, references: "", summary: null, attachments: [],
    category: null, reaction: "", in_reply_to: "", bulk: "",
  });
  const paint = async (list) => {
    let min = Infinity;
    for (let i = 0; i < 5; ++i) {
      const ms = await page.evaluate(async (l) => {
        const start = performance.now();
        await window.readerFixture.thread(l);
        await new Promise((r) => requestAnimationFrame(() => r()));
        return performance.now() - start;
      }, list);
      min = Math.min(min, ms);
    }
    return min;
  };
  const long = Array.from({ length: 40 }, (_, i) => message(i, `Sveiki,\n\n${"Tekstas apie projektą. ".repeat(40)}\n\nOna`));
  figures.reader_paint_40_ms = await paint(long);
  figures.floor_cards_closed_ms = await paint(long.map((m) => ({ ...m, body_text: "" })));

  for (const [key, value] of Object.entries(figures)) console.log(`${key}=${value.toFixed(2)}`);
} finally {
  await browser.close();
  await host.stop();
}
