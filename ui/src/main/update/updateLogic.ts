// Release notes as shown, and the tail of a failed update's log.
import { localizeReleaseNotes } from "../../core/i18n";

export const shownNotes = (notes: string, localize: (n: string) => string = localizeReleaseNotes) =>
  localize(notes)
    .split("\n")
    .map((line) => (line.startsWith("## ") ? `v${line.slice(3)}` : line))
    .join("\n");

export const lastLines = (text: string, n = 3) => text.split("\n").filter((l) => l.trim() !== "").slice(-n).join("\n");
