import { beforeEach, describe, expect, it } from "vitest";

import { createDomTranslator } from "../dom";
import { createTranslator } from "../translator";

const german = new Map([
  ["Inbox", "Posteingang"],
  ["Data", "Daten"],
  ["Date", "Datum"],
  ["Search", "Suche"],
]);
const { translateOrNull } = createTranslator({ active: true, localeMap: german, macLike: false });
const dom = createDomTranslator(translateOrNull);
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  document.body.innerHTML = "";
});

describe("translateTree", () => {
  it("keeps edge white space and skips raw regions", () => {
    document.body.innerHTML = `<div>\n  Gautieji\n</div><span data-raw=""><b>Gautieji</b></span><code>Gautieji</code><div contenteditable="true">Gautieji</div><div contenteditable="false">Gautieji</div>`;
    dom.translateTree(document.body);
    const texts = [...document.body.children].map((e) => e.textContent);
    expect(texts).toEqual(["\n  Posteingang\n", "Gautieji", "Gautieji", "Gautieji", "Posteingang"]);
  });

  it("translates a text area's placeholder but never its text", () => {
    document.body.innerHTML = `<textarea placeholder="Paieška">Gautieji</textarea><span data-raw=""><textarea placeholder="Paieška"></textarea></span>`;
    dom.translateTree(document.body);
    const [own, raw] = document.querySelectorAll("textarea");
    expect([own.placeholder, own.value, raw.placeholder]).toEqual(["Suche", "Gautieji", "Paieška"]);
  });

  it("translates title and aria-label", () => {
    document.body.innerHTML = `<button title="Paieška" aria-label="Gautieji">x</button>`;
    dom.translateTree(document.body);
    const button = document.querySelector("button")!;
    expect([button.title, button.getAttribute("aria-label")]).toEqual(["Suche", "Posteingang"]);
  });
});

describe("observer", () => {
  it("translates added nodes, changed texts and attributes once each", async () => {
    dom.observe(document.body);
    const cell = document.createElement("p");
    cell.textContent = "Duomenys";
    document.body.appendChild(cell);
    await settle();
    expect(cell.textContent).toBe("Daten");
    cell.firstChild!.nodeValue = "Gautieji";
    await settle();
    expect(cell.textContent).toBe("Posteingang");
    cell.firstChild!.nodeValue = "Duomenys";
    cell.setAttribute("title", "Data");
    await settle();
    expect([cell.textContent, cell.title]).toEqual(["Daten", "Datum"]);
  });

  it("leaves nodes added under a raw ancestor alone", async () => {
    document.body.innerHTML = `<div data-raw=""><ul></ul></div>`;
    dom.observe(document.body);
    const item = document.createElement("li");
    item.textContent = "Gautieji";
    item.title = "Gautieji";
    document.querySelector("ul")!.appendChild(item);
    await settle();
    item.title = "Paieška";
    await settle();
    expect([item.textContent, item.title]).toEqual(["Gautieji", "Paieška"]);
  });
});
