// The answer text split at its "[n]" markers; a marker shows its source's place in the list, unknown ones vanish.
import type { MailHit } from "../api";

export type AnswerPiece = { text: string } | { source: MailHit; place: number };

export function splitCitations(answer: string, sources: MailHit[]): AnswerPiece[] {
  const pieces: AnswerPiece[] = [];
  const parts = answer.split(/\[(\d+)\]/);
  parts.forEach((part, i) => {
    if (i % 2 === 0) {
      if (part !== "") pieces.push({ text: part });
      return;
    }
    const place = sources.findIndex((s) => s.n === Number(part));
    if (place >= 0) pieces.push({ source: sources[place], place: place + 1 });
  });
  return pieces;
}

const fixedSuggestions = [
  "Dėl kokios kainos ir terminų sutarėme paskutiniame pasiūlyme?",
  "Kas pažadėjo man ką nors atsiųsti ir dar neatsiuntė?",
  "Kada paskutinį kartą susirašinėjau su buhaltere ir apie ką?",
];

// The folder questions are translated by the page's text patterns, the fixed ones by `t`.
export function suggestions(folderNames: string[], t: (text: string) => string = (x) => x): string[] {
  const own = folderNames.slice(0, 2).map((name) => "Kokia dabartinė „{0}“ situacija ir kas laukia toliau?".replace("{0}", name));
  return [...own, ...fixedSuggestions.map(t)].slice(0, 4);
}
