import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

import { highlightOf, markMatches, markMatchesLiteral } from "../search";

const hostileDir = join(__dirname, "../../../../tests/support/fixtures/eml/hostile");
// The mails' text after their headers: markup enough to walk, whatever the MIME parts say.
const hostile = readdirSync(hostileDir).map((f) => readFileSync(join(hostileDir, f), "utf8").split(/\r?\n\r?\n/).slice(1).join("\n"));

const varied = [
  "<p>Sąskaita ir saskaita, SĄSKAITA.</p>",
  "xsaskaita<p>.sal</p>",
  "aaa sąskaitasąskaita<b>sąskaita</b>x",
  "<div>a <i>s</i>askaita <style>.saskaita{}</style><textarea>saskaita</textarea><mark>saskaita</mark></div>",
  "<table><tr><td>šąlta sala</td><td><a href='#'>sal</a></td></tr></table><script>sal</script>",
  "<ul><li>Sal</li><li>  sal  </li><li></li></ul><p>saldu, salos ir sąlygos</p>",
  "<mark>jau <b>saskaita</b></mark> saskaita<svg><style>.saskaita{}</style><text>sal</text></svg>",
  ...hostile,
];

const marked = (html: string, query: string, mark: typeof markMatches) => {
  const box = document.createElement("div");
  box.innerHTML = html;
  const marks = mark(box, highlightOf(query)!);
  box.normalize();
  return { html: box.innerHTML, marks: marks.map((m) => m.textContent) };
};

describe("marking search hits", () => {
  it.each(["saskaita", "sal", '"sąskaita ir" sal', "ita", "aa"])("%s marks as the plain form does", (query) => {
    for (const html of varied) expect(marked(html, query, markMatches), html).toEqual(marked(html, query, markMatchesLiteral));
  });

  it("leaves style, script, textarea and earlier marks alone", () => {
    const { html } = marked(varied.find((h) => h.includes("<style>"))!, "saskaita", markMatches);
    expect(html).toBe('<div>a <i>s</i>askaita <style>.saskaita{}</style><textarea>saskaita</textarea><mark>saskaita</mark></div>');
  });
});
