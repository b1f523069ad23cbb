// Translates what the views put into the page: a walk at start, then a mutation observer.
type TranslateOrNull = (text: string) => string | null;

export const rawSelector = '[data-raw], script, style, textarea, code, [contenteditable]:not([contenteditable="false"])';
const translatedAttributes = ["placeholder", "title", "aria-label"] as const;
const hasLetter = /[A-Za-zĄČĘĖĮŠŲŪŽąčęėįšųūž⌘]/;

export interface DomTranslator {
  translateTree(node: Node): void;
  translateTextNode(node: Text): void;
  translateAttributes(element: Element): void;
  observe(root: Node): MutationObserver;
}

export function createDomTranslator(translateOrNull: TranslateOrNull): DomTranslator {
  // What this module last wrote, per node and slot: a value it wrote is never looked up again.
  const written = new WeakMap<Node, Map<string, string>>();
  const wroteHere = (node: Node, slot: string, value: string) => written.get(node)?.get(slot) === value;
  const remember = (node: Node, slot: string, value: string) => {
    const slots = written.get(node) ?? new Map<string, string>();
    slots.set(slot, value);
    written.set(node, slots);
  };

  const translateTextNode = (node: Text) => {
    const value = node.nodeValue ?? "";
    if (value === "" || !hasLetter.test(value) || wroteHere(node, "#text", value)) return;
    if (node.parentElement?.closest(rawSelector)) return;
    const result = translateOrNull(value);
    if (result === null) return;
    const next = `${/^\s*/.exec(value)![0]}${result}${/\s*$/.exec(value)![0]}`;
    if (next === value) return;
    remember(node, "#text", next);
    node.nodeValue = next;
  };

  const translateAttributes = (element: Element) => {
    for (const name of translatedAttributes) {
      const value = element.getAttribute(name);
      if (value === null || !hasLetter.test(value) || wroteHere(element, name, value)) continue;
      const result = translateOrNull(value);
      if (result === null || result === value) continue;
      remember(element, name, result);
      element.setAttribute(name, result);
    }
  };

  const translateTextAreas = (element: Element) => {
    if (element.closest("[data-raw]")) return;
    if (element.localName === "textarea") translateAttributes(element);
    for (const area of element.querySelectorAll("textarea")) if (!area.closest("[data-raw]")) translateAttributes(area);
  };

  const translateTree = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) return translateTextNode(node as Text);
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const element = node as Element;
    translateTextAreas(element);
    if (element.closest(rawSelector)) return;
    translateAttributes(element);
    const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: (n) =>
        n.nodeType === Node.ELEMENT_NODE && (n as Element).matches(rawSelector) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT,
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.nodeType === Node.TEXT_NODE) translateTextNode(n as Text);
      else translateAttributes(n as Element);
    }
  };

  const onMutations = (records: MutationRecord[]) => {
    for (const record of records) {
      if (record.type === "childList") record.addedNodes.forEach(translateTree);
      else if (record.type === "characterData") translateTextNode(record.target as Text);
      else if (!(record.target as Element).closest("[data-raw]")) translateAttributes(record.target as Element);
    }
  };

  const observe = (root: Node) => {
    const observer = new MutationObserver(onMutations);
    observer.observe(root, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: [...translatedAttributes],
    });
    return observer;
  };

  return { translateTree, translateTextNode, translateAttributes, observe };
}
