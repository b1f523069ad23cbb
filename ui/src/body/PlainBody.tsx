// A plain-text body: links found in the text open through the guard; the quoted history folds.
import { useMemo, useState } from "react";

import { Tip } from "../core/components";
import { openGuardedLink } from "../core/linkguard";
import { splitQuote } from "../quote";
import { HighlightedText } from "./HighlightedText";
import { highlightOf } from "./search";

export interface TextPiece {
  text: string;
  href?: string;
}

const linkPattern = /(https?:\/\/[^\s<>"')\]]+|www\.[^\s<>"')\]]+|[A-Za-z0-9.+\-_]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)/g;

export function linkPieces(text: string): TextPiece[] {
  const out: TextPiece[] = [];
  let last = 0;
  for (const m of text.matchAll(linkPattern)) {
    const found = m[0];
    const at = m.index ?? 0;
    if (at > last) out.push({ text: text.slice(last, at) });
    const href = /^https?:/i.test(found) ? found : found.startsWith("www.") ? `https://${found}` : `mailto:${found}`;
    out.push({ text: found, href });
    last = at + found.length;
  }
  if (last < text.length) out.push({ text: text.slice(last) });
  return out;
}

function LinkedText({ text, pattern }: { text: string; pattern: RegExp | null }) {
  const pieces = useMemo(() => linkPieces(text), [text]);
  return (
    <>
      {pieces.map((p, i) =>
        p.href ? (
          <a
            key={i}
            href="#"
            data-href={p.href}
            className="text-blue-600 underline dark:text-blue-400"
            onClick={(e) => {
              e.preventDefault();
              openGuardedLink(p.href!, p.text);
            }}
          >
            {p.text}
          </a>
        ) : (
          <HighlightedText key={i} text={p.text} pattern={pattern} />
        ),
      )}
    </>
  );
}

export function PlainBody({ text, highlight }: { text: string; highlight?: string | null }) {
  const { main, quote } = useMemo(() => splitQuote(text.replace(/\uFFFC/g, "")), [text]);
  const pattern = useMemo(() => highlightOf(highlight), [highlight]);
  const [expanded, setExpanded] = useState(false);
  return (
    <div data-raw data-plain-body className="whitespace-pre-wrap break-words text-sm leading-relaxed">
      <LinkedText text={main} pattern={pattern} />
      {quote && (
        <div className="mt-2">
          <Tip label={expanded ? "Slėpti ankstesnę korespondenciją" : "Rodyti ankstesnę korespondenciją"}>
            <button
              type="button"
              aria-label="Ankstesnė korespondencija"
              onClick={() => setExpanded((v) => !v)}
              className="rounded bg-slate-100 px-2 text-xs leading-4 text-slate-600 hover:bg-slate-200 dark:bg-slate-800 dark:text-slate-300"
            >
              •••
            </button>
          </Tip>
          {expanded && (
            <div className="mt-2 text-muted-foreground">
              <LinkedText text={quote} pattern={pattern} />
            </div>
          )}
        </div>
      )}
    </div>
  );
}
