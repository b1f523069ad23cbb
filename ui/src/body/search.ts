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

// The text nodes under root outside style, script, mark and textarea, whose subtrees are skipped whole.
function markableTexts(root: Node): Text[] {
  const out: Text[] = [];
  let n: Node | null = root.firstChild;
  while (n) {
    if (n.nodeType === Node.TEXT_NODE) out.push(n as Text);
    else if (n.firstChild && !(n.nodeType === Node.ELEMENT_NODE && skipped.has((n as Element).tagName.toUpperCase()))) {
      n = n.firstChild;
      continue;
    }
    while (n && n !== root && !n.nextSibling) n = n.parentNode;
    n = n && n !== root ? n.nextSibling : null;
  }
  return out;
}

// Start and end offsets of each match in the text.
function matchOffsets(text: string, pattern: RegExp): number[] {
  const out: number[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[0] === "") pattern.lastIndex++;
    else out.push(m.index, m.index + m[0].length);
  }
  return out;
}

// Marks matches in the text nodes under root; answers the marks made, in document order. A matched
// text node is cut where the matches are and its own pieces go into the marks: the fewest changes
// to the tree (building each replacement apart and inserting it whole measured slower in Chromium).
export function markMatches(root: Node, pattern: RegExp): HTMLElement[] {
  const doc = root.ownerDocument ?? (root as Document);
  const global = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : `${pattern.flags}g`);
  const proto = doc.createElement("mark");
  proto.className = "bq-hl";
  const marks: HTMLElement[] = [];
  for (const node of markableTexts(root)) {
    const hits = matchOffsets(node.data, global);
    if (hits.length === 0) continue;
    const parent = node.parentNode!;
    const made: HTMLElement[] = [];
    for (let i = hits.length - 2; i >= 0; i -= 2) {
      if (hits[i + 1] < node.length) node.splitText(hits[i + 1]);
      const hit = hits[i] > 0 ? node.splitText(hits[i]) : node;
      const mark = proto.cloneNode(false) as HTMLElement;
      parent.insertBefore(mark, hit);
      mark.appendChild(hit);
      made.push(mark);
    }
    for (let i = made.length - 1; i >= 0; i--) marks.push(made[i]);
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
