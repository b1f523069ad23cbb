// The reminder card's relative time and the snooze menu's entries, in the interface language:
// the native menu and the badge are never reached by the page's own translation.
import { translate, translateFilled } from "../core/i18n";
import type { Translator } from "../core/i18n/translator";

type Texts = Pick<Translator, "translate" | "translateFilled">;
const pageTexts: Texts = { translate, translateFilled };

export interface SnoozeEntry {
  label: string;
  minutes: number;
}

// The core moves a reminder by at most this many minutes.
export const maxSnoozeMinutes = 120;

const beforeStart: [string, number][] = [
  ["5 min. prieš pradžią", 5],
  ["1 min. prieš pradžią", 1],
  ["Prasidedant", 0],
];

export function snoozeEntries(start: number, now: number, texts: Texts = pageTexts): SnoozeEntry[] {
  const m = (start - now) / 60_000;
  const entries = beforeStart
    .filter(([, k]) => m - k >= 1 && Math.round(m - k) <= maxSnoozeMinutes)
    .map(([label, k]) => ({ label: texts.translate(label), minutes: Math.round(m - k) }));
  if (entries.length > 0) return entries;
  return [5, 10, 15].map((n) => ({ label: texts.translateFilled("Po {0} min.", n), minutes: n }));
}

export function relativeTime(start: number, now: number, texts: Texts = pageTexts): { text: string; started: boolean } {
  const m = Math.round((start - now) / 60_000);
  const started = start <= now;
  if (m > 0) return { text: texts.translateFilled("Po {0} min.", m), started };
  if (m === 0) return { text: texts.translate("Prasideda dabar"), started };
  return { text: texts.translateFilled("Prasidėjo prieš {0} min.", -m), started };
}

export const windowWidth = 380;
export const edgeMargin = 12;
export const maxCards = 3;

export interface WorkArea {
  x: number;
  y: number;
  width: number;
  height: number;
  scale: number;
}

// The bottom-right corner of the work area, in physical pixels.
export function placement(area: WorkArea, height: number): { x: number; y: number } {
  return {
    x: Math.round(area.x + area.width - (windowWidth + edgeMargin) * area.scale),
    y: Math.round(area.y + area.height - (height + edgeMargin) * area.scale),
  };
}
