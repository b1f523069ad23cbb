// A settings record as the core answers it, for tests: an OpenAI key stored, nothing else set up.
import type { SettingsView } from "../api";

export function settingsView(patch: Partial<SettingsView> = {}): SettingsView {
  return {
    google_client_id: "id",
    has_google_secret: false,
    builtin_google: false,
    ms_client_id: "",
    builtin_ms: false,
    has_anthropic_key: false,
    has_openai_key: true,
    has_gemini_key: false,
    has_custom_key: false,
    custom_base_url: "",
    ai_provider: "openai",
    model: "",
    user_name: "",
    signature: "",
    summary_lang: "",
    account_email: "me@x.lt",
    templates: [],
    signatures: [],
    style_guide: "",
    auto_categorize: false,
    signature_html: "",
    sig_default: "",
    ...patch,
  };
}
