// The body pipeline's one-walk form against its plain form in Chromium, whose parser is the one
// the program meets: both must leave the same body, counts and flags for every kind of mail.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { launchBrowser, startTesthost } from "./support.mjs";

let host;
let browser;
let page;

before(async () => {
  host = await startTesthost();
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(host.page("/test/reader.html"));
  await page.waitForSelector("body[data-ready]");
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

const fixtures = new URL("../support/fixtures/eml/", import.meta.url).pathname;
// The mails' text after their headers: markup enough, whatever the MIME parts say.
const corpus = ["hostile", "remote"].flatMap((dir) =>
  readdirSync(join(fixtures, dir)).map((f) => [`${dir}/${f}`, readFileSync(join(fixtures, dir, f), "utf8").split(/\r?\n\r?\n/).slice(1).join("\n")]),
);

const remote = "https://img.brindlet.test";
const gif = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
const cases = [
  ...corpus,
  ["remote forms", `<html><body background="${remote}/t.png" style="background:url(${remote}/t2.png)"><img src="HTTPS://img.brindlet.test/c.png"><img src="//x/d.png" lowsrc="${remote}/l.png"><img srcset="${remote}/f.png 1x, ${gif} 2x"><picture><source srcset="${remote}/g.webp"><img src="${gif}"></picture><table background="${remote}/h.png"><tr><td background="//img.brindlet.test/h2.png">x</td></tr></table><video poster="${remote}/n.png"></video><svg><image href="${remote}/o.png"/><a xlink:href="${remote}/p">s</a></svg></body></html>`],
  ["styles", `<html><head><style>@import url(${remote}/k.css); body{margin:0} :host{x:y} .x{background:u\\72l(${remote}/j.png)} @font-face{font-family:F;src:url(${remote}/l.woff)} @media (max-width:1px){p{cursor:url(${remote}/s.cur),auto}}</style></head><body><style>p{color:red}</style><ul style="list-style-image:url(${remote}/q.png)"><li style="border-image:url(${remote}/r.png) 30 round;color:blue">x</li></ul><div style='background-image:image-set("${remote}/m.png" 1x)'>y</div><p style="color:red">z</p></body></html>`],
  ["trackers", `<html><body><p>x</p><img src="${remote}/a.gif" width="1" height="1"><img src="${remote}/b.gif" style="width:1px;height:2px"><img src="${remote}/c.gif" style="opacity:0"><img src="${remote}/d.gif" style="opacity:0.5"><img src="${remote}/track/open?id=9"><img src="${remote}/photo.png" width="300" height="200"><img src="${gif}" width="1" height="1"></body></html>`],
  ["a mail's own parked attribute", `<html><body><img data-blocked-src="x">t</body></html>`],
  ["inline images", `<html><body><p>a</p><img src="cid:one%40x"><td background=" cid:two "></td><img src="cid:missing"></body></html>`],
  ["template", `<html><body><template><img src="${remote}/tpl.png" width="1" height="1"><style>p{}</style></template>t</body></html>`],
  ["fold after a styled reply", `<html><body><div style="background:url(${remote}/z.png)">Naujas</div><div style="border-top:solid 1px #ccc">From: a@b.lt</div><p>old</p></body></html>`],
  ["links", `<html><body><a href="https://x.lt/a">a</a><map name="m"><area href="//evil/">\n</map><svg><a href="${remote}/svg">s</a></svg><a>none</a></body></html>`],
  ["bgcolor", `<html><body bgcolor="#abc" style="color:red;background-image:url(${remote}/w.png)">x</body></html>`],
  ["empty", ""],
];

test("the one-walk pipeline leaves what the plain one does", async () => {
  let quote = "<p>Naujausia</p>";
  for (let i = 0; i < 5; ++i) quote = `<div>Atsakymas ${i}</div><div class="gmail_quote">On day ${i} someone wrote:<blockquote type="cite">${quote}</blockquote></div>`;
  const all = [...cases, ["reply chain", `<html><body>${quote}</body></html>`]];
  const images = { "one@x": gif, two: gif };
  for (const [name, html] of all) {
    for (const blockRemote of [true, false]) {
      for (const blockTrackers of [true, false]) {
        const options = { blockRemote, blockTrackers, images };
        const [fast, plain] = await page.evaluate(([h, o]) => [window.readerFixture.render(h, o), window.readerFixture.renderLiteral(h, o)], [html, options]);
        assert.deepEqual(fast, plain, `${name} ${JSON.stringify({ blockRemote, blockTrackers })}`);
      }
    }
  }
});
