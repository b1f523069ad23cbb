// The formatted body as the core sends it: the editor's elements without its own marks,
// only layout styles kept, addresses linked, sanitised.
import { sanitizeExport } from "../core/sanitize";
import { hasFormatting } from "./textModel";

const keptStyle = /^(text-align|margin|padding|border|list-style)/;
// An address: not ending in sentence punctuation, brackets or quote marks.
export const webAddress = /\b(?:https?:\/\/|www\.)[^\s<]*[^\s<.,;:!?)\]}»"'“”„‘’]/g;

function cleanStyle(el: HTMLElement): void {
  const style = el.style;
  const keep: string[] = [];
  const setsFont = style.getPropertyValue("font-family") !== "" || style.getPropertyValue("font-size") !== "";
  for (let i = 0; i < style.length; i++) {
    const name = style.item(i);
    const value = style.getPropertyValue(name);
    if (keptStyle.test(name)) keep.push(`${name}: ${value}`);
    else if (name === "background-color" && !setsFont && !/^(transparent|rgba\(0,\s*0,\s*0,\s*0\))$/.test(value.trim())) keep.push(`${name}: ${value}`);
  }
  if (keep.length === 0) el.removeAttribute("style");
  else el.setAttribute("style", keep.join("; "));
}

export const hasWebAddress = (text: string) => new RegExp(webAddress.source).test(text);

export const linkHref = (address: string) => (address.startsWith("www.") ? `https://${address}` : address);

function linkify(text: Text): void {
  const value = text.nodeValue ?? "";
  if (!value.includes("\n") && !hasWebAddress(value)) return;
  const doc = text.ownerDocument;
  const frag = doc.createDocumentFragment();
  value.split("\n").forEach((line, i) => {
    if (i > 0) frag.appendChild(doc.createElement("br"));
    let at = 0;
    for (const match of line.matchAll(webAddress)) {
      if (match.index > at) frag.appendChild(doc.createTextNode(line.slice(at, match.index)));
      const a = doc.createElement("a");
      a.href = linkHref(match[0]);
      a.textContent = match[0];
      frag.appendChild(a);
      at = match.index + match[0].length;
    }
    if (at < line.length) frag.appendChild(doc.createTextNode(line.slice(at)));
  });
  text.replaceWith(frag);
}

export function exportHtml(area: Element): string {
  if (!hasFormatting(area)) return "";
  const copy = area.cloneNode(true) as Element;
  for (const img of copy.querySelectorAll("img")) {
    const token = img.getAttribute("data-token");
    img.replaceWith(copy.ownerDocument.createTextNode(token ?? ""));
  }
  for (const el of copy.querySelectorAll<HTMLElement>("[style]")) cleanStyle(el);
  for (const el of copy.querySelectorAll("[data-sel]")) el.removeAttribute("data-sel");
  for (const span of copy.querySelectorAll("span")) if (span.attributes.length === 0) span.replaceWith(...span.childNodes);
  const walker = copy.ownerDocument.createTreeWalker(copy, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  while (walker.nextNode()) texts.push(walker.currentNode as Text);
  for (const t of texts) {
    t.nodeValue = (t.nodeValue ?? "").replace(/\u200b/g, "");
    if (!t.parentElement?.closest("a")) linkify(t);
  }
  while (copy.lastChild && (copy.lastChild as Element).tagName === "BR") copy.lastChild.remove();
  return sanitizeExport(copy.innerHTML);
}

// The link form's address: kept with a known scheme, "mailto:" for a bare address, else a web address.
export function normalizeLink(address: string): string {
  const a = address.trim();
  if (/^(https?|mailto|tel):/i.test(a)) return a;
  if (a.includes("@") && !a.includes("/")) return `mailto:${a}`;
  return `https://${a}`;
}
