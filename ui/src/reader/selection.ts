// The text the user selected in the message list, also inside a body's shadow root.

export const cleanQuote = (text: string) => text.replace(/\n{3,}/g, "\n\n").trim().slice(0, 4000);

type Composed = Selection & { getComposedRanges?: (options: { shadowRoots: ShadowRoot[] }) => StaticRange[] };

function shadowText(list: HTMLElement): string {
  const roots = Array.from(list.querySelectorAll<HTMLElement>("[data-message-body]"), (el) => el.shadowRoot).filter((r): r is ShadowRoot => !!r);
  const sel = window.getSelection() as Composed | null;
  if (sel?.getComposedRanges && roots.length) {
    for (const r of sel.getComposedRanges({ shadowRoots: roots })) {
      if (r.collapsed) continue;
      const range = document.createRange();
      try {
        range.setStart(r.startContainer, r.startOffset);
        range.setEnd(r.endContainer, r.endOffset);
        const text = range.toString();
        if (text.trim()) return text;
      } catch {
        // A range across roots cannot be read this way.
      }
    }
  }
  for (const root of roots) {
    const inner = (root as ShadowRoot & { getSelection?: () => Selection | null }).getSelection?.();
    if (inner && !inner.isCollapsed) return inner.toString();
  }
  return "";
}

export function selectionQuote(list: HTMLElement | null): string {
  if (!list) return "";
  const sel = window.getSelection();
  if (sel && !sel.isCollapsed && sel.rangeCount > 0 && list.contains(sel.getRangeAt(0).commonAncestorContainer)) {
    const text = cleanQuote(sel.toString());
    if (text) return text;
  }
  return cleanQuote(shadowText(list));
}
