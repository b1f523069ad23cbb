// The signature helpers in Chromium: pasted word-processor markup, whole-signature styles, plain text and the sanitiser.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import { contextOptions } from "./clock.mjs";
import { hostAndBrowser } from "./support.mjs";

let page;
const rig = hostAndBrowser(async () => {
  page = await rig.browser.newPage(contextOptions);
  await page.goto(rig.host.page("/test/settings.html"));
  await page.waitForFunction(() => Boolean(window.signatures));
});
const call = (name, ...args) => page.evaluate(([n, a]) => window.signatures[n](...a), [name, args]);

describe("signature helpers", () => {
  test("pasted word-processor markup: rules inlined before the own style, Times dropped, o:p and comments gone", async () => {
    const html = `<html><head><style><!--
p.MsoNormal { font-family: "Times New Roman", serif; color: #333; margin: 0 }
.sig b { font-weight: 700 }
--></style></head><body style='font-size: 11pt; font-family: "Calibri"'><!-- begin --><p class="MsoNormal" style="color: red">Ona<o:p></o:p></p><div class="sig"><b>Firma</b></div></body></html>`;
    const out = await call("cleanPastedHtml", html);
    assert.doesNotMatch(out, /times/i);
    assert.doesNotMatch(out, /o:p|<!--|<style/i);
    assert.ok(out.startsWith(`<div style="font-size: 11pt; font-family: 'Calibri'">`), out);
    assert.match(out, /<p class="MsoNormal" style="color: rgb\(51, 51, 51\); margin: 0px;color: red">Ona<\/p>/);
    assert.match(out, /<b style="font-weight: 700;?">Firma<\/b>/);
  });

  test("choosing Didesnis twice leaves one wrapper with 14px and no size inside", async () => {
    const once = await call("setSignatureStyle", '<p style="font-size: 10px">Ona</p><font size="2">x</font>', "font-size", "14px");
    const twice = await call("setSignatureStyle", once, "font-size", "14px");
    assert.equal((twice.match(/data-sig/g) ?? []).length, 1);
    assert.match(twice, /^<div data-sig="" style="font-size: 14px;">/);
    assert.equal((twice.match(/font-size/g) ?? []).length, 1);
    assert.doesNotMatch(twice, /size="2"/);
  });

  test("two plain lines with & and < are escaped and joined with <br>, and pasted images are appended", async () => {
    assert.equal(await call("pasted", "", "Ona & Jonas\nUAB <Firma>", []), "Ona &amp; Jonas<br>UAB &lt;Firma&gt;");
    const withImage = await call("pasted", "", "Ona", ["data:image/png;base64,iVBORw0KGgo="]);
    assert.equal(withImage, 'Ona<img src="data:image/png;base64,iVBORw0KGgo=">');
    const filled = await call("pasted", '<p>Ona <img src="cid:logo"></p>', "", ["data:image/png;base64,AAAA"]);
    assert.match(filled, /<img src="data:image\/png;base64,AAAA">/);
  });

  test("the sanitiser removes every handler and script address", async () => {
    const cases = [
      ['<a href="https://x.lt" onclick="steal()">x</a>', /onclick/],
      ['<a href="javascript:alert(1)">x</a>', /javascript:/],
      ['<svg><circle onmouseover="x()" r="2"/><animate onbegin="x()"/></svg>', /onmouseover|onbegin/],
      ['<img src="x" onerror="x()" onload="y()">', /onerror|onload/],
      ["<style>*{}</style><script>x()</script><form><input></form><iframe></iframe>", /<(style|script|form|input|iframe)/],
    ];
    for (const [html, gone] of cases) assert.doesNotMatch(await call("sanitizeSignatureHtml", html), gone, html);
    assert.equal(await call("sanitizeSignatureHtml", '<b style="color:red">Ona</b>'), '<b style="color:red">Ona</b>');
  });
});
