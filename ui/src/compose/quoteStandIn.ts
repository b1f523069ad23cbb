// The quoted-history split and the forward header the composer needs, until the reader's quote
// helpers are on this branch; they follow the same line rules and replace this file then.
import { translate, uiLang } from "../core/i18n";

const separator = /^\s*-{2,}\s*(original message|forwarded message|persiųstas laiškas|pradinis laiškas|originalus laiškas|ursprüngliche nachricht|message d'origine)\s*-{2,}/i;
const wrote = /(wrote|rašė|schrieb|écrit|escribió|scrisse|написал\(а\)|написал|napisał|kirjoitti|skrev)\s*:?\s*$/i;
const attribution = /^((on|le|am|el|il|w dniu)\s|\d{4}[-.]\d{2}[-.]\d{2}|.*\d{4}.*\d{1,2}:\d{2})/i;
const fromLine = /^\s*\*?(from|nuo|von|de|от)\s*:\*?\s\S/i;
const sentLine = /^\s*\*?(sent|date|išsiųsta|data|gesendet|envoyé|отправлено|kada)\s*:\*?\s\S/i;

export function findQuoteStart(lines: string[]): number {
  const trimmed = lines.map((l) => l.trim());
  for (let i = 0; i < trimmed.length; i++) {
    const line = trimmed[i];
    if (line === "") continue;
    if (separator.test(line)) return i;
    const pair = `${line} ${trimmed[i + 1] ?? ""}`;
    if (attribution.test(line) && (wrote.test(line) || wrote.test(pair))) return i;
    if (wrote.test(line) && (/<[^>]+>/.test(line) || line.includes("@"))) return i;
    if (fromLine.test(line) && trimmed.slice(i + 1, i + 4).some((l) => sentLine.test(l))) return i;
    if (line.startsWith(">")) {
      const rest = trimmed.slice(i).filter((l) => l !== "");
      if (rest.filter((l) => l.startsWith(">")).length > 0.8 * rest.length) return i;
    }
  }
  return -1;
}

export function splitQuoteStrict(text: string): { main: string; quote: string } {
  const lines = text.replace(/\r\n/g, "\n").split("\n");
  const start = findQuoteStart(lines);
  if (start === 0) return { main: "", quote: text };
  if (start < 0) return { main: text, quote: "" };
  const main = lines.slice(0, start).join("\n").replace(/\s+$/, "");
  if (main.trim() === "") return { main: text, quote: "" };
  return { main, quote: lines.slice(start).join("\n") };
}

export function forwardHeaderText(m: { from_addr?: unknown; date?: unknown; subject?: unknown; to_addr?: unknown; cc?: unknown }): string {
  const s = (v: unknown) => (typeof v === "string" ? v : "");
  const lines = [
    translate("---------- Persiųstas laiškas ----------"),
    `${translate("Nuo")}: ${s(m.from_addr)}`,
    `${uiLang === "lt" ? "Data" : "Date"}: ${s(m.date)}`,
    `${translate("Tema")}: ${s(m.subject)}`,
    `${translate("Kam")}: ${s(m.to_addr)}`,
  ];
  if (s(m.cc) !== "") lines.push(`Cc: ${s(m.cc)}`);
  return lines.join("\n");
}
