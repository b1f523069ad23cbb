// The message body pipeline in Chromium: hostile HTML is rendered by the browser's own parser, so
// what slips through here would slip through in the program.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

let page;
const requests = [];

const rig = hostAndBrowser(async () => {
  const context = await rig.browser.newContext(contextOptions);
  await context.addInitScript(() => {
    window.hostileCalls = 0;
    window.__hostile = () => (window.hostileCalls += 1);
  });
  page = await context.newPage();
  page.on("request", (r) => requests.push(r.url()));
  await page.goto(rig.host.page("/test/reader.html"));
  await page.waitForSelector("body[data-ready]");
});

const render = (html, options = {}) =>
  page.evaluate(([h, o]) => window.readerFixture.render(h, { blockRemote: true, blockTrackers: true, ...o }), [html, options]);

// Every address left in a document that would fetch something: attributes and style sheets. Runs in the
// page, on a document given by an expression there.
function remoteIn(doc) {
  const local = (u) => /^\s*(data:|cid:)/i.test(u) || u.trim() === "" || u.trim() === "#";
  const found = [];
  const urlsIn = (css) => [...css.matchAll(/url\(\s*["']?([^"')]*)/gi)].map((m) => m[1]).filter((u) => !local(u) && !u.trim().startsWith("#"));
  for (const el of doc.querySelectorAll("*")) {
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (["src", "background", "poster", "lowsrc", "href", "xlink:href"].includes(name) && !local(attr.value)) found.push(`${el.localName}[${name}]=${attr.value}`);
      if (name === "srcset") for (const part of attr.value.split(",")) if (!local(part.trim().split(/\s+/)[0] ?? "")) found.push(`srcset=${attr.value}`);
      // Any other attribute that takes a CSS url(): SVG's fill, mask, marker-end and the like.
      if (name !== "style" && !name.startsWith("data-")) for (const u of urlsIn(attr.value)) found.push(`${el.localName}[${name}]=url(${u})`);
    }
  }
  const css = [...doc.querySelectorAll("style")].map((s) => s.textContent).join("\n") + [...doc.querySelectorAll("[style]")].map((e) => e.getAttribute("style")).join("\n");
  for (const u of urlsIn(css)) found.push(`url(${u})`);
  if (/@import/i.test(css)) found.push("@import");
  if (/image-set\([^)]*["'](?!data:)/i.test(css)) found.push("image-set");
  // An address in a custom property reaches image-set() through var().
  for (const m of css.matchAll(/--[\w-]+\s*:\s*["']([^"']*[:/][^"']*)["']/g)) if (!local(m[1])) found.push(`custom property ${m[1]}`);
  return found;
}
const remoteLeft = (html) => page.evaluate(`(${remoteIn})(new DOMParser().parseFromString(${JSON.stringify(html)}, "text/html"))`);

const remote = "https://img.brindlet.test";
const remoteForms = [
  ["http: src", `<img src="http://img.brindlet.test/a.png" width="40" height="40">`],
  ["https: src", `<img src="${remote}/b.png" width="40" height="40">`],
  ["upper-case scheme", `<img src="HTTPS://img.brindlet.test/c.png" width="40" height="40">`],
  ["protocol-relative", `<img src="//img.brindlet.test/d.png" width="40" height="40">`],
  ["relative path", `<img src="images/e.png" width="40" height="40">`],
  ["srcset", `<img srcset="${remote}/f.png 1x, ${remote}/f2.png 2x" width="40" height="40">`],
  ["picture", `<picture><source srcset="${remote}/g.webp"><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="40"></picture>`],
  ["background attribute", `<table background="${remote}/h.png"><tr><td background="//img.brindlet.test/h2.png">x</td></tr></table>`],
  ["inline url()", `<div style="background-image:url('${remote}/i.png')">x</div>`],
  ["escaped url in a sheet", `<style>.x{background:u\\72l(${remote}/j.png)}</style><div class="x">x</div>`],
  ["@import", `<style>@import url(${remote}/k.css); p{color:red}</style><p>x</p>`],
  ["@font-face", `<style>@font-face{font-family:F;src:url(${remote}/l.woff)} p{font-family:F}</style><p>x</p>`],
  ["image-set", `<div style='background-image:image-set("${remote}/m.png" 1x)'>x</div>`],
  ["video poster", `<video poster="${remote}/n.png"></video>`],
  ["svg image", `<svg width="40" height="40"><image href="${remote}/o.png" width="40" height="40"/></svg>`],
  // The sanitiser already drops an outside reference from <use>, so nothing is left to hold back.
  ["svg use", `<svg><use xlink:href="${remote}/p.svg#x"/></svg>`, "removed"],
  ["list-style-image", `<ul style="list-style-image:url(${remote}/q.png)"><li>x</li></ul>`],
  ["border-image", `<div style="border:4px solid;border-image:url(${remote}/r.png) 30 round">x</div>`],
  ["cursor", `<style>p{cursor:url(${remote}/s.cur),auto}</style><p>x</p>`],
  ["body background", `<body background="${remote}/t.png" style="background:url(${remote}/t2.png)">x</body>`],
  // SVG presentation attributes take url() as CSS does.
  ...["mask", "clip-path", "fill", "stroke", "filter"].map((attr) => [
    `svg ${attr}`,
    `<svg width="40" height="40"><rect width="40" height="40" ${attr}="url(${remote}/${attr}.svg#a)"/></svg>`,
  ]),
  ["svg markers", `<svg width="40" height="40"><path d="M1 1L20 20L39 1" stroke="black" marker-start="url(${remote}/ms.svg#m)" marker-mid="url(${remote}/mm.svg#m)" marker-end="url(${remote}/me.svg#m)"/></svg>`],
  // A custom property hands its address to image-set() through var(), on the element, from a parent, in a sheet.
  ["image-set of a custom property", `<div style='--s:"${remote}/u.png";background-image:image-set(var(--s) 1x);width:40px;height:40px'>x</div>`],
  ["image-set of a parent's custom property", `<div style='--s:"${remote}/v.png"'><div style="background-image:image-set(var(--s) 1x);width:40px;height:40px">x</div></div>`],
  ["-webkit-image-set of a custom property in a sheet", `<style>.t{--t:"${remote}/w.png"}.t div{background-image:-webkit-image-set(var(--t) 1x);width:40px;height:40px}</style><div class="t"><div>x</div></div>`],
];

describe("remote content while blocked", () => {
  test("every form is held back, and the banner is offered", async () => {
    for (const [name, html, removed] of remoteForms) {
      const out = await render(`<html><body><p>Labas</p>${html}</body></html>`);
      assert.deepEqual(await remoteLeft(out.html), [], name);
      assert.equal(out.blocked, !removed, name);
    }
  });

  test("shown in the live page, none of them makes a request; after Rodyti they do", async () => {
    const before = requests.length;
    const all = remoteForms.map(([, html]) => html).join("\n");
    await page.evaluate((h) => window.readerFixture.show(h, true), `<html><body><p>Labas</p>${all}</body></html>`);
    await page.waitForTimeout(300);
    const made = requests.slice(before).filter((u) => !u.startsWith(rig.host.base));
    assert.deepEqual(made, []);
    const own = requests.slice(before).filter((u) => u.startsWith(rig.host.base) && !/\/test\/assets\//.test(new URL(u).pathname));
    assert.deepEqual(own, [], "a relative address must not reach the page's own server either");

    await page.getByRole("button", { name: "Rodyti" }).click();
    await page.waitForTimeout(300);
    const after = requests.slice(before).filter((u) => u.includes("img.brindlet.test"));
    assert.ok(after.some((u) => u.endsWith("/b.png")), `shown images load: ${after.join(" ")}`);
    assert.ok(!after.some((u) => u.endsWith("/k.css")), "an @import never loads: style-src has no remote hosts");
  });
});

const hostile = [
  `<script>__hostile()</script>`,
  `<img src="x" onerror="__hostile()">`,
  `<svg onload="__hostile()"><animate attributeName="x" onbegin="__hostile()" dur="1s"/></svg>`,
  `<a id="js" href="javascript:__hostile()">js</a>`,
  `<a id="data" href="data:text/html,<script>parent.__hostile()</script>">data</a>`,
  `<iframe srcdoc="<script>parent.__hostile()</script>"></iframe>`,
  `<meta http-equiv="refresh" content="0;url=https://evil.brindlet.test/">`,
  `<base href="https://evil.brindlet.test/">`,
  `<form action="https://evil.brindlet.test/"><button id="go">go</button></form>`,
  `<math><mtext><table><mglyph><style><img src=x onerror=__hostile()></style></mglyph></table></mtext></math>`,
  `<noscript><p title="</noscript><img src=x onerror=__hostile()>"></noscript>`,
  `<details open ontoggle="__hostile()"><summary id="sum">s</summary>d</details>`,
  `<style>p{content:"\\3c/style\\3e\\3cimg src=x onerror=__hostile()\\3e"}</style><p>t</p>`,
  `<svg><a xlink:href="https://evil.brindlet.test/"><text y="20" id="svglink">svg link</text></a></svg>`,
  `<map name="m"><area id="area" shape="rect" coords="0,0,50,50" href="https://evil.brindlet.test/"></map><img usemap="#m" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="50" height="50">`,
];

describe("a hostile body", () => {
  test("runs nothing, holds no handler or script address, and no click navigates", async () => {
    const start = page.url();
    const body = `<html><body><p>Sveiki</p>${hostile.join("\n")}</body></html>`;
    await page.evaluate((h) => window.readerFixture.show(h, true), body);
    const inner = (sel) => page.locator(`[data-message-body] >> css=${sel}`);
    for (const sel of ["#js", "#data", "#sum", "#svglink"]) if (await inner(sel).count()) await inner(sel).first().click();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.hostileCalls), 0);
    assert.equal(page.url(), start);
    const left = await page.evaluate(() => {
      const root = document.querySelector("[data-message-body]").shadowRoot;
      const bad = [];
      for (const el of root.querySelectorAll("*")) {
        if (["script", "iframe", "form", "meta", "base", "object", "embed", "button", "input"].includes(el.localName)) bad.push(el.localName);
        for (const a of el.attributes) if (/^on/i.test(a.name) || /^\s*(javascript|vbscript|data:text)/i.test(a.value)) bad.push(`${el.localName}[${a.name}]`);
        if (["a", "area"].includes(el.localName) && (el.getAttribute("href") ?? "#") !== "#") bad.push(`${el.localName} href`);
      }
      return bad;
    });
    assert.deepEqual(left, []);
  });

  test("its style reaches only its wrapper, and a fixed overlay stays inside the body", async () => {
    const sidebar = () => page.getByTestId("sidebar").evaluate((e) => getComputedStyle(e).backgroundColor);
    await page.evaluate(() => window.readerFixture.show("<p>plain</p>", true));
    const plain = await sidebar();
    const html = `<html><head><style>body{background:rgb(255,0,0)} *{color:rgb(0,255,0)} nav{display:none} :host{display:none}</style></head>
      <body><div id="over" style="position:fixed;top:0;left:0;width:100vw;height:100vh;background:black">x</div></body></html>`;
    await page.evaluate((h) => window.readerFixture.show(h, true), html);
    assert.equal(await sidebar(), plain);
    assert.equal(await page.getByTestId("sidebar").isVisible(), true);
    const box = await page.evaluate(() => {
      const hostEl = document.querySelector("[data-message-body]");
      const over = hostEl.shadowRoot.getElementById("over").getBoundingClientRect();
      const rect = hostEl.getBoundingClientRect();
      const wrap = getComputedStyle(hostEl.shadowRoot.querySelector(".bq-root")).backgroundColor;
      return { over: [over.top, over.left], host: [rect.top, rect.left], wrap, shown: getComputedStyle(hostEl).display };
    });
    assert.ok(box.over[0] >= box.host[0] - 1 && box.over[1] >= box.host[1] - 1, JSON.stringify(box));
    assert.equal(box.wrap, "rgb(255, 0, 0)");
    assert.equal(box.shown, "block");
  });
});

describe("the pipeline", () => {
  test("page selectors are pointed at the wrapper, exactly at their boundaries", async () => {
    const out = await render(`<html><head><style>html body .x{color:red} tbody td, body>p, .body{} :host-context(.a) b{}</style></head><body>x</body></html>`);
    const css = await page.evaluate((h) => new DOMParser().parseFromString(h, "text/html").querySelectorAll("style")[1].textContent, out.html);
    assert.match(css, /\.bq-root \.x \{/);
    assert.match(css, /tbody td, \.bq-root > p, \.body \{/);
    assert.match(css, /:not\(\*\) b \{/);
  });

  test("only a plain colour passes as the body's bgcolor", async () => {
    for (const [bg, kept] of [["#fff", true], ["rgb(1, 2, 3)", true], ["red;position:fixed", false], ["url(x)", true]]) {
      const out = await render(`<html><body bgcolor="${bg}">x</body></html>`, { blockRemote: true });
      const style = await page.evaluate((h) => new DOMParser().parseFromString(h, "text/html").querySelector(".bq-root").getAttribute("style") ?? "", out.html);
      if (bg === "url(x)") assert.doesNotMatch(style, /url/, "a relative image through bgcolor is blocked too");
      else assert.equal(style.includes("background"), kept, bg);
    }
  });

  test("tracking images are removed and counted, whatever the remote choice", async () => {
    const cases = [
      [`<img src="${remote}/a.gif" width="1" height="1">`, 1],
      [`<img src="${remote}/a.gif" width="3px" height="0">`, 1],
      [`<img src="//img.brindlet.test/a.gif" width="1" height="1">`, 1],
      [`<img src="${remote}/a.gif" style="width:1px;height:2px">`, 1],
      [`<img src="${remote}/a.gif" style="display:none">`, 1],
      [`<img src="${remote}/a.gif" style="opacity:0">`, 1],
      [`<img src="${remote}/a.gif" style="opacity:0.5">`, 0],
      [`<img src="${remote}/track/open?id=9">`, 1],
      [`<img src="${remote}/photo.png" width="300" height="200">`, 0],
      [`<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" width="1" height="1">`, 0],
    ];
    for (const [html, count] of cases) {
      for (const blockRemote of [true, false]) {
        const out = await render(`<html><body><p>x</p>${html}</body></html>`, { blockRemote });
        assert.equal(out.trackers, count, `${html} (${blockRemote})`);
      }
      assert.equal((await render(`<html><body>${html}</body></html>`, { blockTrackers: false })).trackers, 0);
    }
  });

  test("links keep their target only in data-href and title", async () => {
    const out = await render(`<html><body><a href="https://x.lt/a">a</a></body></html>`);
    const link = await page.evaluate((h) => {
      const a = new DOMParser().parseFromString(h, "text/html").querySelector("a");
      return [a.getAttribute("href"), a.dataset.href, a.title];
    }, out.html);
    assert.deepEqual(link, ["#", "https://x.lt/a", "https://x.lt/a"]);
  });

  test("two quote markers fold from the earlier; a Gmail-only quote stays unfolded", async () => {
    const two = await render(`<html><body><p>Naujas</p><div class="gmail_quote"><div id="divRplyFwdMsg">o</div>a</div><blockquote type="cite">b</blockquote></body></html>`);
    assert.equal(two.hasQuote, true);
    const hidden = await page.evaluate((h) => [...new DOMParser().parseFromString(h, "text/html").querySelectorAll(".pq-hidden")].map((e) => e.localName + (e.className.includes("gmail") ? ".g" : "")), two.html);
    assert.deepEqual(hidden, ["div.g", "blockquote"]);
    const only = await render(`<html><body> <div class="gmail_quote">all of it</div></body></html>`);
    assert.equal(only.hasQuote, false);
  });
});

describe("search marks", () => {
  test("Chromium's tree after marking is the plain form's, hostile markup included", async () => {
    const cases = [
      "<p>Sąskaita ir saskaita, SĄSKAITA.</p>",
      "aaa sąskaitasąskaita<b>sąskaita</b>x sal",
      "<div>a <i>s</i>askaita <style>.saskaita{}</style><textarea>saskaita</textarea><mark>saskaita</mark></div>",
      "<table><tr><td>šąlta sala</td><td><a href='#'>sal</a></td></tr></table><script>sal</script>",
      "<svg><text>sal saskaita</text></svg><math><mi>sal</mi></math><template>sal</template>",
      "<mark>jau <b>saskaita</b></mark> saskaita<svg><style>.saskaita{}</style><text>sal</text></svg>",
      ...hostile,
    ];
    for (const html of cases)
      for (const query of ["saskaita", "sal", '"sąskaita ir" sal', "ita"]) {
        const { fast, plain } = await page.evaluate(([h, q]) => window.readerFixture.markedBoth(h, q), [html, query]);
        assert.deepEqual(fast, plain, `${html} / ${query}`);
      }
  });
});

// The mails' text after their headers: markup enough, whatever the MIME parts say.
const remoteBodies = () => {
  const dir = new URL("../support/fixtures/eml/", import.meta.url);
  return ["hostile/", "remote/"].flatMap((sub) =>
    readdirSync(new URL(sub, dir)).map((f) => readFileSync(new URL(sub + f, dir), "utf8").split(/\r?\n\r?\n/).slice(1).join("\n")),
  );
};

describe("the sanitiser as built", () => {
  test("answers as the published bundle does, links disarmed after it as in its walk, on every hostile and remote mail", async () => {
    const bodies = remoteBodies();
    assert.ok(bodies.length > 10);
    const links = [
      `<p><a href="https://x.lt/a" title="t">a</a><map><area href="//y.lt/b"></map><a name="n">no target</a></p>`,
      `<template><a href="https://x.lt/t">t</a><template><area href="https://y.lt/u"></template></template>`,
      `<svg><a xlink:href="https://x.lt/s"><text>s</text></a><a href="#in">in</a></svg><math><a href="https://x.lt/m">m</a></math>`,
    ];
    for (const html of [...bodies, ...hostile, ...links]) {
      const { built, published } = await page.evaluate((h) => window.readerFixture.purifiedBoth(h), html);
      assert.equal(built, published, html);
    }
  });

  test("remote attributes are held back on every element, in every namespace", async () => {
    const more = [
      `<svg><image xlink:href="//img.brindlet.test/x.png"/><a xlink:href="https://x.lt">a</a><use href="data:image/svg+xml,x"/></svg>`,
      `<DIV STYLE="background:URL(${remote}/u.png)">x</DIV><p style="color:red">y</p><img lowsrc="${remote}/v.png" dynsrc="w.avi">`,
      `<math><mi xlink:href="${remote}/m">m</mi></math><a href="${remote}/page">html link</a><video poster="cid:p1"></video>`,
      `<p data-blocked-src="x">a mail's own mark</p>`,
      `<p>nothing to hold back</p><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">`,
    ];
    for (const html of [...remoteBodies(), ...hostile, ...remoteForms.map(([, h]) => h), ...more]) {
      // Looked at in the blocked document itself: a serialised copy may parse into another tree.
      const attributes = (await page.evaluate(`(${remoteIn})(window.readerFixture.blocked(${JSON.stringify(html)}).doc)`)).filter((f) => !f.startsWith("url(") && !f.startsWith("custom property") && f !== "@import" && f !== "image-set");
      assert.deepEqual(attributes, [], html);
    }
    const found = (h) => page.evaluate((x) => window.readerFixture.blocked(x).found, h);
    assert.equal(await found(`<p data-blocked-src="x">a mail's own mark</p>`), true);
    assert.equal(await found(`<svg><rect fill="url(#grad)"/><use href="#r"/></svg><p>nothing to hold back</p><img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=">`), false);
  });
});
