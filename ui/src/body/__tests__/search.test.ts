import { describe, expect, it } from "vitest";

import { highlightPattern, isRemoteUrl, linkPieces, searchTerms } from "..";
import { cssUrls, srcsetUrls } from "../remoteUrls";
import { rewriteSelector } from "../styleRewrite";
import { trackerPattern } from "../trackers";

describe("searchTerms", () => {
  it.each([
    ['sąskaita "metinė ataskaita" from:jonas -spam a', ["sąskaita", "metinė ataskaita"]],
    ['"  x "  "" ab', ["ab"]],
    ['"from:ok" is:unread label:x', ["from:ok"]],
  ])("%s", (query, terms) => expect(searchTerms(query)).toEqual(terms));
});

describe("highlightPattern", () => {
  it("matches Lithuanian letters for plain ones, accents stripped from the term", () => {
    const re = highlightPattern(["sal"])!;
    expect("Šąla lauke".match(re)).toEqual(["Šąl"]);
    expect("ŠĄLTA".match(highlightPattern(["šąlta"])!)).toEqual(["ŠĄLTA"]);
  });
  it("prefers the longer term and escapes the rest", () => {
    expect("a.b ab a.bc".match(highlightPattern(["a.b", "a.bc"])!)).toEqual(["a.b", "a.bc"]);
    expect(highlightPattern([])).toBeNull();
  });
});

describe("plain-body links", () => {
  it.each([
    ["see https://x.lt/a?b=1) now", [{ text: "see " }, { text: "https://x.lt/a?b=1", href: "https://x.lt/a?b=1" }, { text: ") now" }]],
    ["[www.x.lt]", [{ text: "[" }, { text: "www.x.lt", href: "https://www.x.lt" }, { text: "]" }]],
    ["mail jonas.j+1@imone.lt!", [{ text: "mail " }, { text: "jonas.j+1@imone.lt", href: "mailto:jonas.j+1@imone.lt" }, { text: "!" }]],
    ["user@localhost stays", [{ text: "user@localhost stays" }]],
  ])("%s", (text, pieces) => expect(linkPieces(text)).toEqual(pieces));
});

describe("remote classifier", () => {
  it.each([
    ["data:image/png;base64,AA", false],
    ["  CID:part1", false],
    ["https://x.lt/a.png", true],
    ["HTTPS://x.lt", true],
    ["//x.lt/p.gif", true],
    ["blob:https://x/1", true],
    ["img/local.png", true],
    ["", false],
  ])("%s → %s", (url, remote) => expect(isRemoteUrl(url)).toBe(remote));

  it("reads url() and image-set() addresses as the CSSOM writes them", () => {
    expect(cssUrls('url("https://a/x.png"), url(b.png)')).toEqual(["https://a/x.png", "b.png"]);
    expect(cssUrls('image-set("//a/x.png" 1x, "data:," 2x)')).toEqual(["//a/x.png", "data:,"]);
    expect(srcsetUrls("a.png 1x, https://b/c.png 2x")).toEqual(["a.png", "https://b/c.png"]);
  });
});

describe("style selectors", () => {
  it.each([
    ["body", ".bq-root"],
    ["html body .x", ".bq-root .x"],
    ["html > body", ".bq-root"],
    ["body.dark, td>body:hover", ".bq-root.dark, td>.bq-root:hover"],
    [":not(body) p", ":not(.bq-root) p"],
    ["tbody, bodyx, .body", "tbody, bodyx, .body"],
    [":host", ":not(*)"],
    [":host(.a) p, :host-context(.b)", ":not(*) p, :not(*)"],
  ])("%s → %s", (from, to) => expect(rewriteSelector(from)).toBe(to));
});

it.each([
  ["https://x.list-manage.com/track/open.php?u=1", true],
  ["https://t.example.com/e2t/o/abc", true],
  ["https://news.example.com/pixel.gif?id=1", true],
  ["https://news.example.com/img/open", true],
  ["https://news.example.com/opening.png", false],
  ["https://news.example.com/track/photo.png", false],
])("tracker address %s", (url, tracker) => expect(trackerPattern.test(url)).toBe(tracker));
