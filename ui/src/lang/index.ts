// Language detection from stop words, the user's languages, the summary language and the responsiveness log.
import { useEffect, useLayoutEffect, useSyncExternalStore } from "react";

import { api } from "../api";
import { uiLang } from "../core/i18n";
import { readJson, readStorage, usePrefs, writeJson, writeStorage } from "../core/prefs";
import { codeOfLithuanianName, languageList, languageStopWords, type LanguageCode } from "./languages";

export {
  codeOfLithuanianName,
  englishLanguageName,
  isLanguageCode,
  languageDisplayName,
  languageList,
  languageStopWords,
  lithuanianName,
  sameLanguage,
  type LanguageCode,
} from "./languages";

const stopIndex = new Map<string, LanguageCode[]>();
for (const code of languageList) for (const word of languageStopWords[code]) stopIndex.set(word, [...(stopIndex.get(word) ?? []), code]);

export function detectLanguage(text: string): LanguageCode | null {
  const words = (text.toLowerCase().match(/\p{L}+/gu) ?? []).slice(0, 400);
  if (words.length < 12) return null;
  const counts = new Map<LanguageCode, number>();
  for (const word of words) for (const code of stopIndex.get(word) ?? []) counts.set(code, (counts.get(code) ?? 0) + 1);
  if (/[ąčęėįšųūž]/i.test(text)) counts.set("lt", (counts.get("lt") ?? 0) + 3);
  let best: LanguageCode | null = null;
  let top = 0;
  for (const [code, n] of counts) if (n > top) [best, top] = [code, n];
  return top >= 3 ? best : null;
}

// A value with listeners, for the page-wide language state.
function shared<T>(initial: T) {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (next: T) => {
      value = next;
      for (const l of [...listeners]) l();
    },
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

const myLangsKey = "bq-my-langs";
interface Learned {
  at: number;
  langs: string[];
}
const myLanguages = shared<string[]>(readJson<Learned>(myLangsKey)?.langs ?? []);
const summary = shared<LanguageCode | null>(null);

export function useMyLanguages(): string[] {
  return useSyncExternalStore(myLanguages.subscribe, myLanguages.get, myLanguages.get);
}

export async function learnMyLanguages(fetchTexts: () => Promise<string[]>, force = false, now = Date.now()): Promise<void> {
  const stored = readJson<Learned>(myLangsKey);
  if (!force && stored && now - stored.at < 86_400_000) return;
  const texts = await fetchTexts().catch(() => [] as string[]);
  if (texts.length === 0) return;
  const counts = new Map<LanguageCode, number>();
  let n = 0;
  for (const text of texts) {
    const code = detectLanguage(text);
    if (!code) continue;
    n += 1;
    counts.set(code, (counts.get(code) ?? 0) + 1);
  }
  const langs = [...counts.entries()]
    .filter(([, c]) => c >= 2 && c >= n * 0.1)
    .sort((a, b) => b[1] - a[1])
    .map(([code]) => code);
  writeJson(myLangsKey, { at: now, langs });
  myLanguages.set(langs);
}

export function setSummaryLanguage(name: string | null | undefined): void {
  summary.set(name ? codeOfLithuanianName(name) : null);
}
export const summaryLanguage = () => summary.get();

export function userLanguages(learned: string[], interfaceLanguage: string, added: string[], removed: string[]): string[] {
  const out: string[] = [];
  for (const code of [interfaceLanguage, summary.get() ?? "", ...learned, ...added])
    if (code && !removed.includes(code) && !out.includes(code)) out.push(code);
  return out;
}

// Keeps the core's spelling dictionaries on the user's languages.
export function useSyncSpellLanguages(): void {
  const learned = useMyLanguages();
  const { prefs } = usePrefs();
  const list = userLanguages(learned, uiLang, prefs.myLangsAdd, prefs.myLangsRemove).join(",");
  useEffect(() => {
    if (list !== "") api.spellSetLangs(list.split(",")).catch(() => undefined);
  }, [list]);
}
export const syncSpellLanguages = useSyncSpellLanguages;

// The responsiveness log: four series of at most 30 samples.
export type PerfSeries = "key" | "paint" | "reader" | "frames";
const perfKey = "bq-perf";
const series: Record<PerfSeries, [string, number][]> = { key: [], paint: [], reader: [], frames: [] };
let perfOn = readStorage(perfKey) === "1";
let frameLoop = 0;

function runFrames(): void {
  if (typeof requestAnimationFrame === "undefined") return;
  let last = performance.now();
  const step = (t: number) => {
    if (!perfOn) return;
    const gap = t - last;
    last = t;
    if (gap > 50 && gap < 3000 && document.visibilityState === "visible") perfLog.record("frames", "frame", gap);
    frameLoop = requestAnimationFrame(step);
  };
  frameLoop = requestAnimationFrame(step);
}

export const perfLog = {
  enabled: () => perfOn,
  record(kind: PerfSeries, label: string, ms: number): void {
    if (!perfOn) return;
    const list = series[kind];
    list.push([label, ms]);
    if (list.length > 30) list.shift();
  },
  samples: (kind: PerfSeries): readonly [string, number][] => series[kind],
};

// Records the time from the start of each render of the calling component to its layout.
export function useRenderTime(kind: PerfSeries): void {
  const start = perfOn ? performance.now() : null;
  useLayoutEffect(() => {
    if (start !== null) perfLog.record(kind, "render", performance.now() - start);
  });
}

export function setPerfLogging(on: boolean): void {
  perfOn = on;
  writeStorage(perfKey, on ? "1" : "0");
  for (const list of Object.values(series)) list.length = 0;
  if (typeof cancelAnimationFrame !== "undefined") cancelAnimationFrame(frameLoop);
  if (on) runFrames();
}

if (perfOn) runFrames();
