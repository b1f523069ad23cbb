// Applying a bounded diff inside the formatted elements, so the other words keep their formatting.
import { boundedSpans, type Span } from "./diff";
import { domToText } from "./textModel";

interface Place {
  node: Text;
  offset: number;
}

function locate(root: Element, at: number): Place | null {
  let found: Place | null = null;
  domToText(root, (node, start) => {
    const end = start + (node.nodeValue ?? "").length;
    if (found === null && at >= start && at <= end) found = { node, offset: at - start };
  });
  return found;
}

function applySpan(root: Element, span: Span): boolean {
  const from = locate(root, span.start);
  const to = locate(root, span.end);
  if (!from || !to) return false;
  const range = root.ownerDocument.createRange();
  range.setStart(from.node, from.offset);
  range.setEnd(to.node, to.offset);
  range.deleteContents();
  if (span.insert !== "") range.insertNode(root.ownerDocument.createTextNode(span.insert));
  return true;
}

// A copy of `area` whose text is `next`, or null when the change is too large or cannot be placed.
export function applyBoundedChange(area: Element, next: string): Element | null {
  const spans = boundedSpans(domToText(area), next);
  if (!spans) return null;
  const copy = area.cloneNode(true) as Element;
  for (let i = spans.length - 1; i >= 0; i--) if (!applySpan(copy, spans[i])) return null;
  copy.normalize();
  return domToText(copy) === next ? copy : null;
}
