// The settings page's working copy and the record a save sends; pure, so the page and its tests share it.
import type { SettingsInput, SettingsView, Snippet } from "../api";
import { fold } from "../core/fold";
import { settingsSearchIndex, settingsSectionIds, settingsSections, type SettingsIndexEntry, type SettingsSectionId } from "./indexData";

export interface SettingsDraft {
  google_client_id: string;
  ms_client_id: string;
  google_client_secret: string;
  anthropic_key: string;
  openai_key: string;
  gemini_key: string;
  custom_key: string;
  custom_base_url: string;
  ai_provider: string;
  model: string;
  user_name: string;
  signature: string;
  summary_lang: string;
  templates: Snippet[];
  signatures: Snippet[];
  style_guide: string;
  sig_default: string;
  auto_categorize: boolean;
}

export const secretFields = ["google_client_secret", "anthropic_key", "openai_key", "gemini_key", "custom_key"] as const;

export function draftFrom(s: SettingsView): SettingsDraft {
  return {
    google_client_id: s.google_client_id ?? "",
    ms_client_id: s.ms_client_id ?? "",
    google_client_secret: "",
    anthropic_key: "",
    openai_key: "",
    gemini_key: "",
    custom_key: "",
    custom_base_url: s.custom_base_url ?? "",
    ai_provider: s.ai_provider ?? "",
    model: s.model ?? "",
    user_name: s.user_name ?? "",
    signature: s.signature ?? "",
    summary_lang: s.summary_lang ?? "",
    templates: s.templates ?? [],
    signatures: s.signatures ?? [],
    style_guide: s.style_guide ?? "",
    sig_default: s.sig_default ?? "",
    auto_categorize: s.auto_categorize ?? true,
  };
}

const filled = (list: Snippet[]) => list.filter((x) => x.name.trim() !== "" || x.body.trim() !== "");
const secret = (text: string) => (text === "" ? null : text);

export function settingsInput(d: SettingsDraft): SettingsInput {
  return {
    google_client_id: d.google_client_id,
    ms_client_id: d.ms_client_id,
    google_client_secret: secret(d.google_client_secret),
    anthropic_key: secret(d.anthropic_key),
    openai_key: secret(d.openai_key),
    gemini_key: secret(d.gemini_key),
    custom_key: secret(d.custom_key),
    custom_base_url: d.custom_base_url,
    ai_provider: d.ai_provider,
    model: d.model,
    user_name: d.user_name,
    signature: d.signature,
    summary_lang: d.summary_lang,
    templates: filled(d.templates),
    signatures: filled(d.signatures),
    style_guide: d.style_guide,
    sig_default: d.sig_default,
    auto_categorize: d.auto_categorize,
  };
}

// An image whose quoted source is a web address: the save embeds it first.
export const hasRemoteImage = (html: string) => /<img\b[^>]*\bsrc\s*=\s*["']https?:/i.test(html);

export function sectionOf(id: string | undefined): SettingsSectionId {
  return (settingsSectionIds as readonly string[]).includes(id ?? "") ? (id as SettingsSectionId) : "general";
}

export const normalizeSearch = fold;

const known = new Set<string>(settingsSections.map((s) => s.id));

// Every word of the query inside the label, its extra words and their displayed texts; the first 30.
export function searchSettings(query: string, shown: (text: string) => string): SettingsIndexEntry[] {
  const words = normalizeSearch(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const hits: SettingsIndexEntry[] = [];
  for (const entry of settingsSearchIndex) {
    if (!known.has(entry.section)) continue;
    const hay = normalizeSearch([entry.label, entry.extra, shown(entry.label), entry.extra ? shown(entry.extra) : ""].join(" "));
    if (words.every((w) => hay.includes(w))) hits.push(entry);
    if (hits.length === 30) break;
  }
  return hits;
}
