// One rule decides what may load while remote content is blocked: only data: and cid: addresses are local.
// Everything else (any scheme, "//host", relative paths) would reach the network or the page's own origin.

export function isLocalUrl(url: string): boolean {
  const u = url.trim().toLowerCase();
  return u.startsWith("data:") || u.startsWith("cid:");
}

export const isRemoteUrl = (url: string): boolean => url.trim() !== "" && !isLocalUrl(url);

// The candidate addresses of a srcset value.
export const srcsetUrls = (value: string): string[] =>
  value
    .split(",")
    .map((part) => part.trim().split(/\s+/)[0] ?? "")
    .filter((u) => u !== "");

// Addresses inside a CSS value as the CSSOM serialises it: url() arguments and image-set() strings.
export function cssUrls(value: string): string[] {
  const out: string[] = [];
  for (const m of value.matchAll(/url\(\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^)]*?))\s*\)/gi)) out.push(m[1] ?? m[2] ?? m[3] ?? "");
  if (/image-set\(/i.test(value)) for (const m of value.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)) out.push(m[1] ?? m[2] ?? "");
  return out;
}

export const cssHasRemote = (value: string): boolean => cssUrls(value).some(isRemoteUrl) || /@import/i.test(value);

const svgNs = "http://www.w3.org/2000/svg";
const xlinkNs = "http://www.w3.org/1999/xlink";

// Renames a remote-bearing attribute so nothing loads; the original HTML is kept for "Rodyti".
function park(el: Element, name: string, parked: string | null): void {
  const value = el.getAttribute(name);
  if (value === null) return;
  if (parked) el.setAttribute(parked, value);
  el.removeAttribute(name);
}

// Blanks every declaration whose value would fetch a remote address.
export function blockDeclarations(style: CSSStyleDeclaration): boolean {
  let blocked = false;
  for (const name of Array.from(style)) {
    if (!cssUrls(style.getPropertyValue(name)).some(isRemoteUrl)) continue;
    style.setProperty(name, "none", style.getPropertyPriority(name));
    blocked = true;
  }
  return blocked;
}

type RuleList = { cssRules: CSSRuleList; deleteRule(i: number): void };

// Walks a parsed sheet: @import goes, a @font-face with a remote source goes, remote values become none.
export function blockSheetRules(list: RuleList): boolean {
  let blocked = false;
  for (let i = list.cssRules.length - 1; i >= 0; i--) {
    const rule = list.cssRules[i];
    const nested = (rule as unknown as Partial<RuleList>).cssRules ? (rule as unknown as RuleList) : null;
    const style = (rule as unknown as { style?: CSSStyleDeclaration }).style;
    const isImport = rule.constructor.name === "CSSImportRule" || /^@import/i.test(rule.cssText);
    const isFontFace = rule.constructor.name === "CSSFontFaceRule" || /^@font-face/i.test(rule.cssText);
    if (isImport || (isFontFace && cssUrls(rule.cssText).some(isRemoteUrl))) {
      list.deleteRule(i);
      blocked = true;
      continue;
    }
    // Style rules may nest further rules, so both their declarations and their children are walked.
    if (style) blocked = blockDeclarations(style) || blocked;
    if (nested) blocked = blockSheetRules(nested) || blocked;
    if (!style && !nested && cssUrls(rule.cssText).some(isRemoteUrl)) {
      list.deleteRule(i);
      blocked = true;
    }
  }
  return blocked;
}

const urlAttributes: [string, string | null][] = [
  ["src", "data-blocked-src"],
  ["srcset", "data-blocked-srcset"],
  ["background", "data-blocked-bg"],
  ["poster", "data-blocked-poster"],
  ["lowsrc", null],
  ["dynsrc", null],
];

function attributeRemote(el: Element, name: string): boolean {
  const value = el.getAttribute(name);
  if (value === null) return false;
  return name === "srcset" ? srcsetUrls(value).some(isRemoteUrl) : isRemoteUrl(value);
}

// The elements that hold an attribute the walk below would touch: any URL attribute, an href in any
// namespace, or a style with a "(". Every other element passes it unchanged.
export const mayFetch = '[src],[srcset],[background],[poster],[lowsrc],[dynsrc],[*|href],[style*="("]';

const parkedMarks = "[data-blocked-src],[data-blocked-srcset],[data-blocked-bg],[data-blocked-poster],[data-blocked-href]";

// Every attribute of the parsed body that could fetch: renamed when remote. Style sheets are handled
// apart. `among` "*" is the plain form the oracle test holds the narrowed walk to. A mail's own
// data-blocked attribute counts as held back too, so those elements are walked as well.
export function blockRemoteAttributes(root: ParentNode, among = mayFetch): boolean {
  let blocked = false;
  for (const el of root.querySelectorAll(`${among},${parkedMarks}`)) {
    for (const [name, parked] of urlAttributes) if (attributeRemote(el, name)) park(el, name, parked);
    if (el.namespaceURI === svgNs) {
      const href = el.getAttribute("href");
      if (href !== null && isRemoteUrl(href)) park(el, "href", "data-blocked-href");
      const xhref = el.getAttributeNS(xlinkNs, "href");
      if (xhref !== null && isRemoteUrl(xhref)) {
        el.setAttribute("data-blocked-href", xhref);
        el.removeAttributeNS(xlinkNs, "href");
      }
    }
    // Every fetching CSS value is a function, and a function needs a literal "(" (an escaped one
    // only continues a name), so a style without one is left unparsed; its declaration object is not
    // even made.
    if ((el.getAttribute("style") ?? "").includes("(")) {
      const style = (el as HTMLElement).style as CSSStyleDeclaration | undefined;
      if (style) blocked = blockDeclarations(style) || blocked;
    }
    blocked ||= el.matches(parkedMarks);
  }
  return blocked;
}
