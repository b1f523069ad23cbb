// A test-only page: merging local and remote rows and marking them, for the search benchmark.
import { blankRow } from "../src/mailbox/store";
import { byNewest, visibleRows } from "../src/search/searchQuery";
import { highlightPattern, searchTerms } from "../src/body/search";

declare global {
  interface Window {
    searchFixture: {
      // ms per merge of n local and n remote rows with their subjects and snippets marked, and the plain concatenation and sort.
      mergeBench(n: number, rounds: number): { merge: number; floor: number; marks: number };
    };
  }
}

const row = (i: number, side: string) =>
  blankRow({
    id: `${side}${i}`,
    thread_id: `${side}${i % 3 === 0 ? "x" : ""}${i}`,
    from_addr: "Ona <ona@example.org>",
    subject: `Sąskaita už šildymą nr. ${i}`,
    snippet: `Primename apie sąskaitą ${i}, sumokėti iki mėnesio pabaigos; šildymas ir karštas vanduo`,
    internal_date: 1_800_000_000_000 - i * 60_000,
    labels: "INBOX",
  });

function time(rounds: number, run: () => void): number {
  const started = performance.now();
  for (let i = 0; i < rounds; i++) run();
  return (performance.now() - started) / rounds;
}

window.searchFixture = {
  mergeBench(n, rounds) {
    const local = Array.from({ length: n }, (_, i) => row(i, "l"));
    const remote = Array.from({ length: n }, (_, i) => row(i, "r"));
    let marks = 0;
    const merge = time(rounds, () => {
      const pattern = highlightPattern(searchTerms("saskaita sildymas"))!;
      for (const r of visibleRows(local, remote, false)) marks += r.subject.split(pattern).length + r.snippet.split(pattern).length;
    });
    const floor = time(rounds, () => {
      marks += byNewest([...local, ...remote]).length;
    });
    // The count keeps the marking from being optimised away.
    return { merge, floor, marks };
  },
};
