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
  if (/image-set\(/i.test(value)) out.push(...cssStrings(value));
  return out;
}

const cssStrings = (value: string): string[] =>
  [...value.matchAll(/"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'/g)].map((m) => m[1] ?? m[2] ?? "");

// A string that names an address rather than a word: a scheme, or a path.
const addressLike = (text: string): boolean => /^\S+$/.test(text.trim()) && /[:/]/.test(text);

// The addresses a declaration can fetch. A custom property's strings count too: var() hands them to
// image-set() anywhere below, where the using declaration shows no address of its own.
export function declarationUrls(name: string, value: string): string[] {
  const urls = cssUrls(value);
  if (name.startsWith("--")) urls.push(...cssStrings(value).filter(addressLike));
  return urls;
}

export const cssHasRemote = (value: string): boolean => cssUrls(value).some(isRemoteUrl) || /@import/i.test(value);

// Blanks every declaration whose value would fetch a remote address.
export function blockDeclarations(style: CSSStyleDeclaration): boolean {
  let blocked = false;
  for (const name of Array.from(style)) {
    if (!declarationUrls(name, style.getPropertyValue(name)).some(isRemoteUrl)) continue;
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

// Attributes whose value is an address the browser loads. The value decides for every other attribute:
// any that holds a CSS url() or image-set() (SVG presentation attributes such as fill, mask or
// marker-end take one) is held back too.
const addressAttributes = new Set(["src", "srcset", "imagesrcset", "background", "poster", "lowsrc", "dynsrc", "href", "data"]);

// Where a held-back address is kept: the tracker count reads data-blocked-src.
const parkedNames: Record<string, string> = {
  src: "data-blocked-src",
  srcset: "data-blocked-srcset",
  background: "data-blocked-bg",
  poster: "data-blocked-poster",
  href: "data-blocked-href",
};
const parkedMarks = new Set(Object.values(parkedNames));

// A reference within the document (an SVG <use href="#r">, fill="url(#grad)", a disarmed link's "#")
// loads nothing.
const referenceFetches = (url: string): boolean => isRemoteUrl(url) && !url.trim().startsWith("#");

function attributeFetches(attr: Attr): boolean {
  const name = attr.localName.toLowerCase();
  const value = attr.value;
  if (name === "style" || name.startsWith("data-")) return false;
  if (name.endsWith("srcset")) return srcsetUrls(value).some(isRemoteUrl);
  if (name === "href") return referenceFetches(value);
  if (addressAttributes.has(name)) return isRemoteUrl(value);
  return value.includes("(") && cssUrls(value).some(referenceFetches);
}

// A style attribute can fetch only through a function ("(") or a custom property that a function
// elsewhere reads ("--", or escaped); any other is left unparsed, its declaration object not even made.
const styleMayFetch = (style: string): boolean => style.includes("(") || style.includes("--") || style.includes("\\");

// Every attribute of the parsed body that could fetch, in any namespace: removed when remote, its address
// kept under a data-blocked name where the view needs it. Style sheets are handled apart. A mail's own
// data-blocked attribute counts as held back too.
export function blockRemoteAttributes(root: ParentNode): boolean {
  let blocked = false;
  for (const el of root.querySelectorAll("*")) {
    for (const attr of Array.from(el.attributes)) {
      if (parkedMarks.has(attr.name)) blocked = true;
      if (!attributeFetches(attr)) continue;
      const parked = parkedNames[attr.localName.toLowerCase()];
      if (parked) el.setAttribute(parked, attr.value);
      el.removeAttributeNode(attr);
      blocked = true;
    }
    if (styleMayFetch(el.getAttribute("style") ?? "")) {
      const style = (el as HTMLElement).style as CSSStyleDeclaration | undefined;
      if (style) blocked = blockDeclarations(style) || blocked;
    }
  }
  return blocked;
}
