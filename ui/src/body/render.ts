// The body pipeline: everything runs on an inert parsed document, so nothing of the mail loads or runs
// before the result reaches the shadow root.
import DOMPurify from "dompurify";

import { foldQuotedDocument } from "../quote";
import { blockDeclarations, blockRemoteAttributes, blockSheetRules } from "./remoteUrls";
import { bgcolorAllowed, parseSheet, rewriteSheetSelectors, sheetText } from "./styleRewrite";
import { removeTrackers } from "./trackers";

export interface RenderOptions {
  blockRemote: boolean;
  blockTrackers: boolean;
  // Inline images fetched so far, data URLs by content id.
  images?: Record<string, string>;
}

export interface Rendered {
  // The sheets and the wrapped body, still owned by the inert document: the view clones them in, so
  // the markup is never serialised and parsed again (which could also change what it means).
  content: DocumentFragment;
  hasQuote: boolean;
  trackers: number;
  // Remote content was found and held back.
  blocked: boolean;
}

export const fixedSheet = `:host{all:initial;display:block;contain:layout paint;background:#fff;color-scheme:light}
.bq-root{margin:0;padding:4px 16px 16px;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;font-size:14px;line-height:1.5;color:#1f2328;background:#fff;overflow-wrap:anywhere;overflow-x:auto;min-height:44px}
.bq-root img{max-width:100%;height:auto;object-fit:contain}
.bq-root a{color:#2563eb}
.bq-root table{max-width:100%}
.bq-root.pq-collapsed .pq-hidden{display:none!important}
.bq-root mark.bq-hl{background:#fde047;color:inherit;border-radius:2px;padding:0}
::-webkit-scrollbar{width:10px;height:10px}
::-webkit-scrollbar-track,::-webkit-scrollbar-corner{background:transparent}
::-webkit-scrollbar-thumb{background:rgba(0,0,0,.18);border:3px solid transparent;border-radius:9999px;background-clip:padding-box;min-height:32px}
::-webkit-scrollbar-thumb:hover{background:rgba(0,0,0,.32);border:2px solid transparent;background-clip:padding-box}
::-webkit-scrollbar-button{display:none}`;

const forbidden = ["script", "form", "input", "button", "iframe", "object", "embed", "link", "meta", "base", "frame", "frameset"];
const xlinkNs = "http://www.w3.org/1999/xlink";

// Links keep their target only in data-href and title; the web view has nothing it could follow.
function disarm(node: Element): void {
  const tag = node.localName;
  if (tag !== "a" && tag !== "area") return;
  const target = node.getAttribute("href") ?? node.getAttributeNS(xlinkNs, "href");
  if (target === null) return;
  node.setAttribute("data-href", target);
  node.setAttribute("title", target);
  node.setAttribute("href", "#");
  node.removeAttributeNS(xlinkNs, "href");
}

// The page enforces no Trusted Types (its policy has no require-trusted-types-for), so the
// sanitiser's own policy would only wrap strings in objects of the same text; asking the browser
// for every attribute's type cost about 8 ms per body.
const sanitizeConfig = { WHOLE_DOCUMENT: true, RETURN_DOM: true, FORBID_TAGS: forbidden, TRUSTED_TYPES_POLICY: null } as const;

// The configuration is set once: given with every call, it would be read again (every allow list
// rebuilt) for each body.
type Purifier = ReturnType<typeof DOMPurify>;

// Every link of the sanitised tree, template contents included as the sanitiser's own walk includes
// them. One pass after it, not its hook on every element, which cost several per cent of a render.
export function disarmLinks(root: ParentNode): void {
  for (const link of root.querySelectorAll("a,area")) disarm(link);
  for (const t of root.querySelectorAll("template")) disarmLinks((t as HTMLTemplateElement).content);
}

// `inWalk` disarms inside the sanitiser's walk instead: the plain form the oracle test holds
// `disarmLinks` to.
export function setUpBodyPurifier(p: Purifier, inWalk = false): Purifier {
  p.setConfig(sanitizeConfig);
  if (inWalk) p.addHook("afterSanitizeAttributes", disarm);
  return p;
}

let purifier: Purifier | null = null;
const bodyPurifier = () => (purifier ??= setUpBodyPurifier(DOMPurify(window)));

export const neutraliseDarkScheme = (html: string) => html.replace(/prefers-color-scheme\s*:\s*dark/gi, "prefers-color-scheme: bq-never");

// Every style element through the CSSOM; one the CSSOM cannot read is dropped when blocking. A "<" in the
// serialised sheet is escaped so the text can never close its style element when parsed again.
function rewriteStyles(doc: Document, blockRemote: boolean): boolean {
  let blocked = false;
  for (const style of doc.querySelectorAll("style")) {
    const text = style.textContent ?? "";
    // The CSSOM drops @import on its own; it still counts as held-back remote content.
    if (blockRemote && /@import/i.test(text)) blocked = true;
    const sheet = parseSheet(text);
    if (!sheet) {
      if (blockRemote) style.remove();
      continue;
    }
    if (blockRemote) blocked = blockSheetRules(sheet) || blocked;
    rewriteSheetSelectors(sheet);
    style.textContent = sheetText(sheet).replace(/</g, "\\3c ");
  }
  return blocked;
}

const cidPattern = /cid:([^"'\s)>]+)/gi;

function decodeCid(raw: string): string {
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

// Content ids referenced by the body, read from the parsed attributes.
export function cidRefs(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const ids = new Set<string>();
  for (const el of doc.querySelectorAll("*"))
    for (const attr of Array.from(el.attributes)) for (const m of attr.value.matchAll(cidPattern)) ids.add(decodeCid(m[1]));
  return [...ids];
}

function fillImages(doc: Document, images: Record<string, string>): void {
  for (const el of doc.querySelectorAll("[src],[background]")) {
    for (const name of ["src", "background"]) {
      const value = el.getAttribute(name);
      const m = value ? /^\s*cid:(.+?)\s*$/i.exec(value) : null;
      const data = m ? images[decodeCid(m[1])] : undefined;
      if (data) el.setAttribute(name, data);
    }
  }
}

export function renderBody(html: string, { blockRemote, blockTrackers, images = {} }: RenderOptions): Rendered {
  const root = bodyPurifier().sanitize(neutraliseDarkScheme(html)) as unknown as Element;
  const doc = root.ownerDocument;
  disarmLinks(doc);
  const body = doc.body ?? doc.documentElement;
  if (Object.keys(images).length > 0) fillImages(doc, images);
  const hasQuote = foldQuotedDocument(doc);
  const attrsBlocked = blockRemote && blockRemoteAttributes(doc.documentElement);
  const trackers = blockTrackers ? removeTrackers(body) : 0;
  const blocked = rewriteStyles(doc, blockRemote) || attrsBlocked;
  const wrapper = doc.createElement("div");
  wrapper.className = "bq-root";
  const bg = body.getAttribute("bgcolor") ?? "";
  const parts = [bg && bgcolorAllowed(bg) ? `background:${bg}` : "", body.getAttribute("style") ?? ""].filter((p) => p !== "");
  if (parts.length) {
    wrapper.setAttribute("style", parts.join(";"));
    if (blockRemote) blockDeclarations(wrapper.style);
  }
  while (body.firstChild) wrapper.appendChild(body.firstChild);
  const content = doc.createDocumentFragment();
  const fixed = doc.createElement("style");
  fixed.textContent = fixedSheet;
  content.append(fixed, ...(doc.head?.querySelectorAll("style") ?? []), wrapper);
  return { content, hasQuote, trackers, blocked };
}
