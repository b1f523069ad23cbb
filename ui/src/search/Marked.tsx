// Text with the search matches in `mark` elements.
export function Marked({ text, pattern }: { text: string; pattern?: RegExp | null }) {
  if (!pattern) return <>{text}</>;
  // The split keeps the captured matches at the odd places.
  const parts = text.split(pattern);
  return (
    <>
      {parts.map((part, i) =>
        i % 2 === 1 ? (
          <mark key={i} className="rounded-sm bg-yellow-200 px-0.5 text-inherit dark:bg-yellow-700/60">
            {part}
          </mark>
        ) : (
          part
        ),
      )}
    </>
  );
}
