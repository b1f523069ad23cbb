// The one sanitiser of HTML the user or a stranger wrote, over DOMPurify's defaults
// (event attributes and script addresses are always removed).
import DOMPurify from "dompurify";

const signatureForbids = ["script", "style", "form", "input", "iframe", "object", "embed", "link", "meta", "base"];

export function sanitizeSignatureHtml(html: string): string {
  return DOMPurify.sanitize(html, { FORBID_TAGS: signatureForbids, FORBID_ATTR: ["onerror", "onload"] });
}

export const exportTags = ["b", "strong", "i", "em", "u", "s", "strike", "font", "a", "ul", "ol", "li", "blockquote", "div", "p", "br", "span"];
export const exportAttrs = ["href", "style", "color", "size", "face", "align", "dir"];

export function sanitizeExport(html: string): string {
  return DOMPurify.sanitize(html, { ALLOWED_TAGS: exportTags, ALLOWED_ATTR: exportAttrs });
}

// A formatted body loaded into the editor: formatting and images kept, nothing active.
export function sanitizeLoaded(html: string): string {
  return DOMPurify.sanitize(html, { FORBID_TAGS: signatureForbids, ADD_ATTR: ["data-token"], ADD_DATA_URI_TAGS: ["img"] });
}
