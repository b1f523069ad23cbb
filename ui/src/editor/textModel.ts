// The editor's canonical text: plain lines, list prefixes, and a token for each inline image.
const blocks = new Set(["DIV", "P", "LI", "BLOCKQUOTE"]);
const formatting = new Set(["B", "STRONG", "I", "EM", "U", "S", "STRIKE", "FONT", "A", "UL", "OL", "BLOCKQUOTE"]);

export const imageToken = (name: string) => `[📷 ${name}]`;

// `onText` learns where each text node's characters start in the result.
export function domToText(root: Node, onText?: (node: Text, start: number) => void): string {
  // The last character is kept aside: asking the growing string for it would flatten it every time.
  let out = "";
  let last = "";
  const add = (piece: string) => {
    if (piece === "") return;
    out += piece;
    last = piece[piece.length - 1];
  };
  const newline = () => {
    if (out.length > 0 && last !== "\n") add("\n");
  };
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      onText?.(node as Text, out.length);
      add((node.nodeValue ?? "").replace(/\u00a0/g, " "));
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const el = node as Element;
    if (el.tagName === "BR") {
      add("\n");
      return;
    }
    if (el.tagName === "IMG") {
      add(el.getAttribute("data-token") ?? "");
      return;
    }
    if (!blocks.has(el.tagName)) {
      el.childNodes.forEach(walk);
      return;
    }
    newline();
    // An empty line: its one break counts, nothing is added after it.
    if (el.childNodes.length === 1 && (el.firstChild as Element).tagName === "BR") {
      add("\n");
      return;
    }
    if (el.tagName === "LI") {
      const list = el.parentElement;
      const position = list ? [...list.children].filter((c) => c.tagName === "LI").indexOf(el) + 1 : 1;
      add(list?.tagName === "OL" ? `${position}. ` : "• ");
    }
    el.childNodes.forEach(walk);
    newline();
  };
  root.childNodes.forEach(walk);
  const lastChild = root.lastChild as Element | null;
  if (lastChild?.nodeType === Node.ELEMENT_NODE && lastChild.tagName === "BR" && last === "\n") out = out.slice(0, -1);
  return out;
}

// The plain form of `domToText`, which the oracle test holds the fast one to: it asks the growing
// string for its last character, which flattens it on every block (quadratic on a long body).
export function domToTextLiteral(root: Node, onText?: (node: Text, start: number) => void): string {
  let out = "";
  const newline = () => {
    if (out !== "" && !out.endsWith("\n")) out += "\n";
  };
  const walk = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      onText?.(node as Text, out.length);
      out += (node.nodeValue ?? "").replace(/\u00a0/g, " ");
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const el = node as Element;
    if (el.tagName === "BR") {
      out += "\n";
      return;
    }
    if (el.tagName === "IMG") {
      out += el.getAttribute("data-token") ?? "";
      return;
    }
    if (!blocks.has(el.tagName)) {
      el.childNodes.forEach(walk);
      return;
    }
    newline();
    // An empty line: its one break counts, nothing is added after it.
    if (el.childNodes.length === 1 && (el.firstChild as Element).tagName === "BR") {
      out += "\n";
      return;
    }
    if (el.tagName === "LI") {
      const list = el.parentElement;
      const position = list ? [...list.children].filter((c) => c.tagName === "LI").indexOf(el) + 1 : 1;
      out += list?.tagName === "OL" ? `${position}. ` : "• ";
    }
    el.childNodes.forEach(walk);
    newline();
  };
  root.childNodes.forEach(walk);
  const last = root.lastChild as Element | null;
  if (last?.nodeType === Node.ELEMENT_NODE && last.tagName === "BR" && out.endsWith("\n")) out = out.slice(0, -1);
  return out;
}

export const escapeHtml = (text: string) =>
  text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");

export interface ImageLike {
  token: string;
  name: string;
  src: string;
  w: number;
  width: number;
}

export const displayWidth = (img: Pick<ImageLike, "w" | "width">) => (img.width > 0 && img.width < img.w ? img.width : img.w);

export const imageElementHtml = (img: ImageLike) =>
  `<img data-token="${escapeHtml(img.token)}" src="${escapeHtml(img.src)}" width="${displayWidth(img)}" alt="${escapeHtml(img.name)}" draggable="false">`;

// Plain text into the area's elements: escaped, line breaks as `br`, known tokens as images.
export function textToHtml(text: string, images: readonly ImageLike[] = []): string {
  let html = escapeHtml(text);
  for (const img of images) html = html.split(escapeHtml(img.token)).join(imageElementHtml(img));
  html = html.replace(/\n/g, "<br>");
  return text.endsWith("\n") ? `${html}<br>` : html;
}

export function hasFormatting(root: Element): boolean {
  for (const el of root.querySelectorAll("*")) {
    if (formatting.has(el.tagName) || el.hasAttribute("style") || el.hasAttribute("align")) return true;
  }
  return false;
}

// A loaded formatted body counts as the same text when only addresses and punctuation differ.
export function sameApartFromAddresses(a: string, b: string): boolean {
  const strip = (t: string) =>
    t
      .toLowerCase()
      .replace(/<?(?:https?:\/\/|www\.|mailto:)[^\s>]*>?/g, "")
      .replace(/<?[^\s<>@]+@[^\s<>@]+>?/g, "")
      .replace(/[^\p{L}\p{N}]/gu, "");
  return strip(a) === strip(b);
}
