import { describe, expect, it } from "vitest";

import { findQuoteStart, findQuoteStartLiteral } from "..";

// Lines of every kind the rules look at, including near misses: attribution starts without a verb,
// verbs without an address, times without a year, From lines, separators and quoted runs.
const pieces = [
  "",
  "   ",
  "Labas, Jonai",
  "Eilutė 1234 tekstas",
  "On Mon, 3 Mar 2025 at 10:15, Jonas wrote:",
  "On Mon, Jonas Jonaitis",
  "<j@x.lt> wrote:",
  "Jonas <jonas@x.lt> rašė:",
  "jonas@x.lt RAŠĖ :",
  "Jonas wrote:",
  "2025-03-03 Ona schrieb",
  "2025.03.03 10:15 Ona",
  "Am 3. März 2025 um 10:15 schrieb Ona:",
  "Le lundi 3 mars 2025, Ona a écrit :",
  "El 3 mar 2025, a las 10:15, Ona escribió:",
  "W dniu 3.03.2025 o 10:15, Ona napisał:",
  "Il giorno 3 mar 2025, Ona scrisse",
  "3.3.2025 klo 10.15 Ona kirjoitti:",
  "den 3 mars 2025 kl. 10:15 skrev Ona <ona@x.se>:",
  "Ona написал(а):",
  "1999 at 9:30",
  "-----Original Message-----",
  "-- persiųstas laiškas --",
  "- not a separator -",
  "From: A <a@x.lt>",
  "*Nuo:* A",
  "Sent: Monday",
  "Data: pirmadienis",
  "To: b",
  "> sena",
  ">",
  " > cituota",
  "ſkrev:",
];

function randomText(seed: number): string[] {
  let state = seed;
  const next = (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  // Runs of quoted lines make the 80 % rule go both ways.
  const quotedRun = next(3) === 0;
  return Array.from({ length: 1 + next(14) }, () => (quotedRun && next(2) === 0 ? "> q" : pieces[next(pieces.length)]));
}

describe("findQuoteStart", () => {
  it("finds the start the plain rules find", () => {
    for (let seed = 1; seed <= 3000; seed++) {
      const lines = randomText(seed);
      expect(findQuoteStart(lines), lines.join("\n")).toBe(findQuoteStartLiteral(lines));
    }
  });

  it.each(pieces.filter((p) => p.trim() !== ""))("%s alone, after text and before a quote", (piece) => {
    for (const lines of [[piece], ["Labas", piece], ["Labas", piece, "> a", "> b"], ["Labas", piece, "<a@b.lt> wrote:"]])
      expect(findQuoteStart(lines)).toBe(findQuoteStartLiteral(lines));
  });
});
