import { describe, expect, test } from "vitest";

import { applyBoundedChange } from "../applySpans";
import { boundedSpans, editSpans } from "../diff";
import { exportHtml, normalizeLink } from "../exportHtml";
import { baseImageName, encodingFor, startWidth, uniqueName } from "../images";
import { domToText, textToHtml } from "../textModel";

const area = (html: string) => {
  const el = document.createElement("div");
  el.innerHTML = html;
  return el;
};

const applySpans = (a: string, spans: { start: number; end: number; insert: string }[]) =>
  [...spans].reverse().reduce((t, s) => t.slice(0, s.start) + s.insert + t.slice(s.end), a);

describe("the text model", () => {
  test.each([
    ["a<br>b", "a\nb"],
    ["<div>a</div><div>b</div>", "a\nb\n"],
    ["<div>a</div><div><br></div><div>b</div>", "a\n\nb\n"],
    ["<ol><li>x</li><li>y</li></ol>", "1. x\n2. y\n"],
    ["<ul><li>x</li></ul>", "• x\n"],
    ["a&nbsp;b<br>", "a b"],
    ['x<img data-token="[📷 a.png]" src="data:,">', "x[📷 a.png]"],
  ])("%s", (html, text) => expect(domToText(area(html))).toBe(text));

  test("text to elements and back", () => {
    const img = { token: "[📷 a.png]", name: "a.png", src: "data:image/png;base64,AA", w: 10, width: 0 };
    const text = "1 < 2 & \"x\"\n[📷 a.png]\n";
    const html = textToHtml(text, [img]);
    expect(html).toContain('data-token="[📷 a.png]"');
    expect(domToText(area(html))).toBe(text);
  });
});

describe("the bounded diff", () => {
  test.each([
    ["labas rytas", "labas vakaras"],
    ["", "naujas"],
    ["abc", ""],
    ["Sveiki, Jonai.", "Sveiki, Petrai!"],
  ])("%j → %j", (a, b) => {
    const spans = editSpans(a, b, 100);
    expect(spans).not.toBeNull();
    expect(applySpans(a, spans!)).toBe(b);
  });

  test("gives up beyond the edit bound and on large changes", () => {
    expect(editSpans("aaaa", "bbbb", 3)).toBeNull();
    const long = "žodis ".repeat(40);
    expect(boundedSpans(long, "visai kitas tekstas")).toBeNull();
    expect(boundedSpans(long, long.replace("žodis", "žodį"))).not.toBeNull();
  });

  test("a one-word change keeps the other words' formatting", () => {
    const el = area("<b>Labas</b> rytas, <i>Jonai</i>");
    const out = applyBoundedChange(el, "Labas vakaras, Jonai");
    expect(out?.innerHTML).toBe("<b>Labas</b> vakaras, <i>Jonai</i>");
    expect(applyBoundedChange(el, "Visiškai kitas tekstas be nieko bendro")).toBeNull();
  });
});

describe("export", () => {
  test("plain text exports nothing", () => expect(exportHtml(area("a<br>b"))).toBe(""));

  test.each([
    ["https://x.lt", "https://x.lt"],
    ["tel:+37060000000", "tel:+37060000000"],
    ["jonas@x.lt", "mailto:jonas@x.lt"],
    ["x.lt/a@b", "https://x.lt/a@b"],
    ["x.lt", "https://x.lt"],
  ])("link %s", (address, href) => expect(normalizeLink(address)).toBe(href));
});

describe("images", () => {
  test.each([
    ["image.png", "image/png", "paveikslelis.png"],
    ["", "image/jpeg", "paveikslelis.jpeg"],
    ["nuotr[1].jpg", "image/jpeg", "nuotr1.jpg"],
  ])("name of %j", (file, mime, name) => expect(baseImageName(file, mime)).toBe(name));

  test("names are made unique before the extension", () => {
    const taken = new Set(["logo.png"]);
    expect(uniqueName("logo.png", taken)).toBe("logo 2.png");
    taken.add("logo 2.png");
    expect(uniqueName("logo.png", taken)).toBe("logo 3.png");
  });

  test.each([
    ["a 3,000 px photo shown at 480 is sent at 960 as JPEG", { src: "data:image/jpeg;base64,x", w: 3000, h: 2000, width: startWidth(3000) }, { kind: "jpeg", width: 960, height: 640 }],
    ["a large PNG stays PNG", { src: "data:image/png;base64,x", w: 2000, h: 1000, width: 480 }, { kind: "png", width: 960, height: 480 }],
    ["a GIF goes as it is", { src: "data:image/gif;base64,x", w: 2000, h: 1000, width: 480 }, { kind: "as-is" }],
    ["a small image at natural width goes as it is", { src: "data:image/jpeg;base64,x", w: 300, h: 200, width: 0 }, { kind: "as-is" }],
  ])("%s", (_, img, encoding) => expect(encodingFor(img)).toEqual(encoding));
});
