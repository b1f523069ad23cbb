import type { SettingsView } from "../api";

// Whether the chosen AI provider can be used in a pop-out window; before the settings arrive it can.
export function aiReadyOf(settings: Pick<SettingsView, "ai_provider" | "has_anthropic_key" | "has_openai_key" | "has_gemini_key" | "custom_base_url"> | null): boolean {
  if (!settings) return true;
  switch (settings.ai_provider) {
    case "api":
      return settings.has_anthropic_key;
    case "openai":
      return settings.has_openai_key;
    case "gemini":
      return settings.has_gemini_key;
    case "custom":
      return settings.custom_base_url !== "";
    default:
      return true;
  }
}
