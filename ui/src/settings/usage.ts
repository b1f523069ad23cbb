// Formats and day keys of the AI usage report.
import { formatNumber } from "../core/format";
import { localeTag } from "../core/i18n";

export function formatTokenCount(n: number, locale: string = localeTag): string {
  if (n >= 1_000_000) return `${formatNumber(n / 1_000_000, 1, locale)} M`;
  if (n >= 1_000) return `${formatNumber(n / 1_000, 1, locale)} k`;
  return formatNumber(n, 0, locale);
}

export function formatUsd(x: number | null, locale: string = localeTag): string {
  if (!x) return `${formatNumber(0, 0, locale)} $`;
  if (x < 0.01) return `<${formatNumber(0.01, 2, locale)} $`;
  return `${formatNumber(x, 2, locale)} $`;
}

export const usageFeatureNames: Record<string, string> = {
  thread_summary: "Gijos santrauka",
  draft: "Atsakymų juodraščiai",
  compose: "Nauji laiškai",
  ask: "Klausti AI",
  grammar: "Rašybos tikrinimas",
  projects: "Aplankai",
  categorize: "Rūšiavimas",
  digest: "Dienos santrauka",
  style: "Stiliaus mokymasis",
  rewrite_part: "Teksto perrašymas",
  translate: "Vertimas",
};

const pad = (n: number) => String(n).padStart(2, "0");
export const localDay = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

// Oldest first: the local dates of now − i days, counted in calendar days (not all are 24 h long).
export function periodDays(days: number, now: number): string[] {
  const d = new Date(now);
  return Array.from({ length: days }, (_, i) => localDay(new Date(d.getFullYear(), d.getMonth(), d.getDate() - (days - 1 - i)).getTime()));
}

export function modelRowName(key: string): string {
  return key
    .replace("claude_code", "Claude planas")
    .replace(/^codex\b/, "ChatGPT planas")
    .replace(/^api\b/, "Claude API")
    .replace(/^openai\b/, "OpenAI")
    .replace(/^gemini\b/, "Gemini")
    .replace(/^custom\b/, "Savas");
}

export const planProvider = (provider: string) => provider === "claude_code" || provider === "codex";
