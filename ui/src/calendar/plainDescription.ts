// An event description as plain lines, read in an inert document so nothing in it loads or runs.
const separator = /^\s*[_\-=–—*·.]{4,}\s*$/;

export function plainDescription(html: string): string {
  const marked = html.replace(/<br\s*\/?>/gi, "\n").replace(/<\/p>/gi, "</p>\n");
  const doc = document.implementation.createHTMLDocument("");
  const holder = doc.createElement("div");
  holder.innerHTML = marked;
  const text = holder.textContent ?? "";
  return text
    .split("\n")
    .filter((line) => !separator.test(line))
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
