// Search terms of a query and the expression that marks them, folding Lithuanian letters together.

export function searchTerms(query: string): string[] {
  const out: string[] = [];
  for (const m of query.matchAll(/"([^"]*)"|(\S+)/g)) {
    const phrase = m[1];
    const word = (phrase ?? m[2]).trim();
    if (word === "") continue;
    if (phrase === undefined && (word.includes(":") || word.startsWith("-"))) continue;
    if (word.length >= 2) out.push(word);
  }
  return out;
}

const variants: Record<string, string> = {
  a: /[aą]/.source,
  c: /[cč]/.source,
  e: /[eęė]/.source,
  i: /[iįy]/.source,
  s: /[sš]/.source,
  u: /[uųū]/.source,
  z: /[zž]/.source,
  y: /[yį]/.source,
};

const escape = (ch: string) => ch.replace(/[\\^$.*+?()[\]{}|/-]/g, "\\$&");

function termPattern(term: string): string {
  const plain = term.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  return Array.from(plain, (ch) => (variants[ch] ?? escape(ch))).join("");
}

export function highlightPattern(terms: string[]): RegExp | null {
  if (terms.length === 0) return null;
  const sorted = [...terms].sort((a, b) => b.length - a.length);
  return new RegExp(`(${sorted.map(termPattern).join("|")})`, "giu");
}

export const highlightOf = (query: string | null | undefined): RegExp | null => (query ? highlightPattern(searchTerms(query)) : null);

// Text pieces with the odd ones being matches (String.split with a capturing group).
export function splitMarks(text: string, pattern: RegExp | null): string[] {
  if (!pattern) return [text];
  return text.split(new RegExp(pattern.source, pattern.flags));
}

const skipped = new Set(["STYLE", "SCRIPT", "MARK", "TEXTAREA"]);

// The text nodes under root outside style, script, mark and textarea, in document order: the
// browser's walk finds them, after the few texts inside those elements are set aside.
function markableTexts(root: Node): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  const inside = new Set<Node>();
  for (const el of (root as Partial<ParentNode>).querySelectorAll?.("style,script,mark,textarea") ?? []) {
    const walker = doc.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) inside.add(n);
  }
  const out: Text[] = [];
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (!inside.has(n)) out.push(n as Text);
  return out;
}

// Marks matches in the text nodes under root; answers the marks made, in document order. A matched
// text node keeps the text before its first match; the marks and the text between and after them
// go in behind it. Text.splitText is left out: in Chromium one split costs more than making a mark,
// and the pieces are made by insertAdjacentText, which hands no new node to the script. Each mark
// is a whole copy of one made once per found text: setting its text costs more than the copy.
export function markMatches(root: Node, pattern: RegExp): HTMLElement[] {
  const doc = root.ownerDocument ?? (root as Document);
  const global = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : `${pattern.flags}g`);
  const proto = doc.createElement("mark");
  proto.className = "bq-hl";
  const models = new Map<string, Node>();
  const marks: HTMLElement[] = [];
  const texts = markableTexts(root);
  for (let i = 0; i < texts.length; ++i) {
    const node = texts[i];
    const text = node.data;
    global.lastIndex = 0;
    let first = -1;
    let end = 0;
    let last: HTMLElement | null = null;
    let parent: Node | null = null;
    let next: Node | null = null;
    for (let m = global.exec(text); m; m = global.exec(text)) {
      const found = m[0];
      if (found === "") {
        global.lastIndex++;
        continue;
      }
      let model = models.get(found);
      if (!model) {
        model = proto.cloneNode(false);
        model.textContent = found;
        models.set(found, model);
      }
      const mark = model.cloneNode(true) as HTMLElement;
      if (!last) {
        first = m.index;
        parent = node.parentNode!;
        next = node.nextSibling;
      } else if (m.index > end) last.insertAdjacentText("afterend", text.slice(end, m.index));
      parent!.insertBefore(mark, next);
      marks.push(mark);
      last = mark;
      end = m.index + found.length;
    }
    if (!last) continue;
    if (end < text.length) last.insertAdjacentText("afterend", text.slice(end));
    if (first > 0) node.data = text.slice(0, first);
    else node.remove();
  }
  return marks;
}

// The plain form of `markMatches`, which the oracle test holds the fast one to: every text node is
// split into fresh pieces and replaced as a whole.
export function markMatchesLiteral(root: Node, pattern: RegExp): HTMLElement[] {
  const doc = root.ownerDocument ?? (root as Document);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const nodes: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    let parent = n.parentElement;
    let skip = false;
    for (; parent && parent !== root; parent = parent.parentElement) if (skipped.has(parent.tagName.toUpperCase())) skip = true;
    if (!skip) nodes.push(n as Text);
  }
  const marks: HTMLElement[] = [];
  for (const node of nodes) {
    const pieces = splitMarks(node.data, pattern);
    if (pieces.length < 2) continue;
    const frag = doc.createDocumentFragment();
    pieces.forEach((piece, i) => {
      if (i % 2 === 0) {
        if (piece) frag.appendChild(doc.createTextNode(piece));
        return;
      }
      const mark = doc.createElement("mark");
      mark.className = "bq-hl";
      mark.textContent = piece;
      marks.push(mark);
      frag.appendChild(mark);
    });
    node.replaceWith(frag);
  }
  return marks;
}
