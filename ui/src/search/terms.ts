// Words to mark for a search text, and the one expression that marks them with and without Lithuanian letters.
// Written as expressions: the letter classes are data, not interface text.
const variants: Record<string, RegExp> = {
  a: /[aą]/,
  c: /[cč]/,
  e: /[eęė]/,
  i: /[iįy]/,
  s: /[sš]/,
  u: /[uųū]/,
  z: /[zž]/,
  y: /[yį]/,
};

export function searchTerms(query: string): string[] {
  const terms: string[] = [];
  for (const m of query.matchAll(/"([^"]*)"|(\S+)/g)) {
    const quoted = m[1] !== undefined;
    const term = (m[1] ?? m[2]).trim();
    if (term === "") continue;
    if (!quoted && (term.includes(":") || term.startsWith("-"))) continue;
    if ([...term].length >= 2) terms.push(term);
  }
  return terms;
}

const escape = (c: string) => c.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");

export function highlightPattern(terms: string[]): RegExp | null {
  if (terms.length === 0) return null;
  const parts = [...terms]
    .sort((a, b) => b.length - a.length)
    .map((term) =>
      [...term.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase()]
        .map((c) => (variants[c] ? variants[c].source : escape(c)))
        .join(""),
    );
  return new RegExp(`(${parts.join("|")})`, "giu");
}
