// The guide's steps, its stored position and the record its saves send.
import type { SettingsInput, SettingsView } from "../api";

export const onboardingSteps = ["welcome", "region", "account", "read", "look", "notify", "links", "ai", "style", "done"] as const;
export type OnboardingStep = (typeof onboardingSteps)[number];

export const stepKey = "bq-onboarding-step";

export const asStep = (value: string | null): OnboardingStep => ((onboardingSteps as readonly string[]).includes(value ?? "") ? (value as OnboardingStep) : "welcome");

export function moveStep(step: OnboardingStep, by: 1 | -1): OnboardingStep {
  const i = onboardingSteps.indexOf(step) + by;
  return onboardingSteps[Math.min(onboardingSteps.length - 1, Math.max(0, i))];
}

// A later dot opens only once the mailbox is connected; "region" always.
export function dotEnabled(target: OnboardingStep, current: OnboardingStep, connected: boolean): boolean {
  return onboardingSteps.indexOf(target) <= onboardingSteps.indexOf(current) || target === "region" || connected;
}

export const onboardingModelDefaults: Record<string, string> = {
  claude_code: "haiku",
  codex: "gpt-6-luna",
  api: "claude-haiku-5-5",
  openai: "gpt-5-mini",
  gemini: "gemini-2.5-flash",
  custom: "llama3.2",
};

// Keys left out keep their stored values.
export function baseSettingsInput(s: SettingsView): SettingsInput {
  return {
    google_client_id: s.google_client_id,
    google_client_secret: null,
    anthropic_key: null,
    ai_provider: s.ai_provider,
    model: s.model,
    user_name: s.user_name,
    signature: s.signature,
    summary_lang: s.summary_lang,
    custom_base_url: s.custom_base_url,
    auto_categorize: s.auto_categorize,
  };
}

export type KeyVendor = "api" | "openai" | "gemini";
const keyField: Record<KeyVendor, "anthropic_key" | "openai_key" | "gemini_key"> = { api: "anthropic_key", openai: "openai_key", gemini: "gemini_key" };

// The API-key card: its own key field filled, the other two null.
export function keyCardExtra(vendor: KeyVendor, key: string): Partial<SettingsInput> {
  const out: Partial<SettingsInput> = { anthropic_key: null, openai_key: null, gemini_key: null };
  out[keyField[vendor]] = key.trim();
  return out;
}

export function providerInput(s: SettingsView, provider: string, extra: Partial<SettingsInput> = {}): SettingsInput {
  return { ...baseSettingsInput(s), ai_provider: provider, model: onboardingModelDefaults[provider] ?? "", ...extra };
}

export type AiCard = "claude" | "key" | "local" | null;

export function initialCard(s: SettingsView, aiReady: boolean): AiCard {
  if (!aiReady) return null;
  if (s.ai_provider === "claude_code") return "claude";
  if (s.ai_provider === "custom") return "local";
  return "key";
}

// A build without its own Google client signs in only once the user has entered one.
export const hasGoogleClient = (s: Pick<SettingsView, "builtin_google" | "google_client_id" | "has_google_secret">) =>
  s.builtin_google || (s.google_client_id !== "" && s.has_google_secret);
