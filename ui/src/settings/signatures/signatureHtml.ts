// Signature HTML: the sanitiser, whole-signature styles, pasted markup and the list's name rules.
import DOMPurify from "dompurify";

// Every event attribute and script address goes (the library's defaults), plus these.
export function sanitizeSignatureHtml(html: string): string {
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["script", "style", "form", "input", "iframe", "meta", "title"],
    FORBID_ATTR: ["onerror", "onload"],
  });
}

const parseBody = (html: string) => new DOMParser().parseFromString(`<!doctype html><html><body>${html}</body></html>`, "text/html").body;

export function setSignatureStyle(html: string, property: "font-family" | "font-size", value: string): string {
  const body = parseBody(html);
  let wrapper: HTMLElement;
  const only = body.children.length === 1 && [...body.childNodes].every((n) => n === body.children[0] || (n.nodeType === Node.TEXT_NODE && n.textContent!.trim() === ""));
  if (only && body.children[0].hasAttribute("data-sig")) wrapper = body.children[0] as HTMLElement;
  else {
    wrapper = body.ownerDocument.createElement("div");
    wrapper.setAttribute("data-sig", "");
    while (body.firstChild) wrapper.appendChild(body.firstChild);
    body.appendChild(wrapper);
  }
  for (const el of wrapper.querySelectorAll<HTMLElement>("*")) {
    el.style.removeProperty(property);
    if (el.getAttribute("style") === "") el.removeAttribute("style");
    if (el.tagName === "FONT") el.removeAttribute(property === "font-family" ? "face" : "size");
  }
  if (value) wrapper.style.setProperty(property, value);
  else wrapper.style.removeProperty(property);
  return body.innerHTML;
}

// Word-processor markup: its style rules inlined in front of each element's own style, Times dropped, o:p gone.
export function cleanPastedHtml(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const sheetText = [...doc.querySelectorAll("style")].map((s) => s.textContent ?? "").join("\n").replace(/<!--|-->/g, "");
  if (sheetText.trim() !== "") {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(sheetText);
      for (const rule of [...sheet.cssRules]) {
        if (!(rule instanceof CSSStyleRule)) continue;
        let targets: Element[];
        try {
          targets = [...doc.body.querySelectorAll(rule.selectorText)];
        } catch {
          continue;
        }
        const style = rule.style;
        if (/times/i.test(style.getPropertyValue("font-family"))) style.removeProperty("font-family");
        const declarations = style.cssText.trim();
        if (declarations === "") continue;
        for (const el of targets) {
          const own = el.getAttribute("style");
          el.setAttribute("style", own ? `${declarations.replace(/;\s*$/, "")};${own}` : declarations);
        }
      }
    } catch {
      // An unreadable sheet is left out.
    }
  }
  for (const el of doc.querySelectorAll("style, meta, title, link")) el.remove();
  for (const el of [...doc.getElementsByTagName("o:p")]) el.remove();
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_COMMENT);
  const comments: Node[] = [];
  while (walker.nextNode()) comments.push(walker.currentNode);
  for (const c of comments) c.parentNode?.removeChild(c);
  const inner = doc.body.innerHTML.trim();
  const bodyStyle = doc.body.getAttribute("style");
  return bodyStyle ? `<div style="${bodyStyle.replace(/"/g, "'")}">${inner}</div>` : inner;
}

const escapeLine = (line: string) => line.replace(/&/g, "&amp;").replace(/</g, "&lt;");

export interface PastedClipboard {
  html: string;
  text: string;
  images: string[];
}

// What a paste into the signature editor inserts; `inline` embeds web images, keeping them when it fails.
export async function pastedSignatureHtml(clip: PastedClipboard, inline: (html: string) => Promise<string>): Promise<string> {
  const images = [...clip.images];
  let html = clip.html ? cleanPastedHtml(clip.html) : clip.text.split("\n").map(escapeLine).join("<br>");
  html = html.replace(/(<img\b[^>]*\bsrc\s*=\s*)(["'])(.*?)\2/gi, (whole, head: string, quote: string, src: string) => {
    if (/^(https?|data):/i.test(src) || images.length === 0) return whole;
    return `${head}${quote}${images.shift()}${quote}`;
  });
  if (!clip.html) for (const src of images) html += `<img src="${src}">`;
  html = await inline(html).catch(() => html);
  return sanitizeSignatureHtml(html);
}

export async function clipboardOf(data: DataTransfer): Promise<PastedClipboard> {
  const files = [...data.items].filter((i) => i.kind === "file" && i.type.startsWith("image/")).map((i) => i.getAsFile()).filter((f): f is File => f !== null);
  const images = await Promise.all(files.map(readDataUrl));
  return { html: data.getData("text/html"), text: data.getData("text/plain"), images };
}

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

// The name of an imported Gmail signature: the address's domain up to its first dot, made unique.
export function gmailImportName(email: string, taken: string[]): string {
  const at = email.indexOf("@");
  const base = at < 0 ? "GMAIL" : email.slice(at + 1).split(".")[0].toUpperCase();
  let name = base;
  for (let n = 2; taken.includes(name); ++n) name = `${base} ${n}`;
  return name;
}

// Mailbox defaults that named a signature follow its rename ("" for a delete).
export function renameDefaults(defaults: Record<string, string>, from: string, to: string): Record<string, string> {
  if (from === "") return defaults;
  return Object.fromEntries(Object.entries(defaults).map(([id, name]) => [id, name === from ? to : name]));
}

export const clampWidth = (n: number) => Math.min(600, Math.max(16, Math.round(n)));

export function linkAddress(text: string): string {
  const t = text.trim();
  if (t === "") return "";
  if (/^(https?:|mailto:|tel:)/i.test(t)) return t;
  if (t.includes("@") && !t.includes("/")) return `mailto:${t}`;
  return `https://${t}`;
}

export const hasUnfetchedImage = (html: string) => /<img\b[^>]*\bsrc\s*=\s*(["'])(?!https?:|data:)/i.test(html);

