// A text with the matches of a search expression marked.
import { useMemo } from "react";

import { highlightOf, splitMarks } from "./search";

export function HighlightedText({ text, pattern, query }: { text: string; pattern?: RegExp | null; query?: string | null }) {
  const expr = useMemo(() => pattern ?? highlightOf(query), [pattern, query]);
  const pieces = useMemo(() => splitMarks(text, expr), [text, expr]);
  return (
    <>
      {pieces.map((piece, i) =>
        i % 2 === 1 ? (
          <mark key={i} className="rounded-sm bg-yellow-200 text-inherit dark:bg-yellow-700">
            {piece}
          </mark>
        ) : (
          piece
        ),
      )}
    </>
  );
}
