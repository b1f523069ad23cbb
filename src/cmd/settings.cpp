/*
 * Builds the view of the stored settings, saves the edited form and sets the interface language.
 * Ordinary values are rows in the settings store, while the API keys and the Google client secret
 * live in the SecretStore and show up in the view only as has_ flags. save_settings collects its
 * rows, writes the secrets and then hands over the rows in one call.
 */
#include "accounts/settings.h"

#include "cmd/store_commands.h"
#include "util/test_env.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace brindlet::cmd {

namespace {

using accounts::StoreCtx;

// Only presence leaves this function; the secret's text is dropped here.
bool has_secret(secrets::SecretStore& secrets, std::string_view key) {
    return secrets.get_secret(key).has_value();
}

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s));
}

} // namespace

records::SettingsView get_settings(const StoreCtx& ctx, secrets::SecretStore& secrets) {
    using accounts::get_setting;
    records::SettingsView v;
    v.summary_lang = accounts::summary_language(ctx);
    const std::string provider = get_setting(ctx, "ai_provider");
    v.ai_provider = provider.empty() ? "api" : provider;
    v.google_client_id = get_setting(ctx, "google_client_id");
    v.has_google_secret = has_secret(secrets, "google_client_secret");
    const accounts::GoogleClient builtin = accounts::builtin_google_client();
    // Both halves are needed: a built-in id without its secret leaves the flag false.
    v.builtin_google = !builtin.id.empty() && !builtin.secret.empty();
    v.ms_client_id = get_setting(ctx, "ms_client_id");
    v.builtin_ms = !accounts::builtin_microsoft_client_id().empty();
    v.has_anthropic_key = has_secret(secrets, "anthropic_api_key");
    v.has_openai_key = has_secret(secrets, "openai_api_key");
    v.has_gemini_key = has_secret(secrets, "gemini_api_key");
    v.has_custom_key = has_secret(secrets, "custom_ai_key");
    v.custom_base_url = get_setting(ctx, "custom_base_url");
    v.model = accounts::ai_model(ctx);
    v.user_name = get_setting(ctx, "user_name");
    v.signature = get_setting(ctx, "signature");
    v.account_email = get_setting(ctx, "account_email");
    v.templates = records::read_list_or_empty<records::Snippet>(get_setting(ctx, "templates"));
    accounts::SignatureSet set = accounts::signature_set(ctx);
    v.signatures = set.signatures;
    v.style_guide = get_setting(ctx, "style_guide");
    // On unless the stored text is exactly "0", so an empty value also reads as on; save_settings
    // writes "1" or "0".
    v.auto_categorize = get_setting(ctx, "auto_categorize") != "0";
    v.signature_html = accounts::default_signature_html(ctx);
    v.sig_default = std::move(set.default_name);
    return v;
}

Status save_settings(const StoreCtx& ctx, secrets::SecretStore& secrets,
                     const records::SettingsInput& in) {
    accounts::SettingRows rows;
    // Only collects: no row is stored until set_settings at the end, so a failed write of the
    // secrets leaves the old rows as they were.
    auto put = [&](std::string_view key, std::string value) {
        rows.emplace_back(key, std::move(value));
    };
    // Fields that are not optional are written on each save, so an empty one replaces the old
    // value. An optional field that is unset adds no row and its stored value stays.
    put("google_client_id", trimmed(in.google_client_id));
    if (in.ms_client_id)
        put("ms_client_id", trimmed(*in.ms_client_id));
    put("ai_provider", trimmed(in.ai_provider));
    put("model", trimmed(in.model));
    put("user_name", trimmed(in.user_name));
    // Kept as typed, unlike its neighbours, because spaces and line breaks at the ends can belong
    // to a signature.
    put("signature", in.signature);
    put("summary_lang", trimmed(in.summary_lang));
    if (in.templates)
        put("templates", records::write_list(*in.templates));
    if (in.signatures)
        put("signatures", records::write_list(*in.signatures));
    if (in.auto_categorize)
        put("auto_categorize", *in.auto_categorize ? "1" : "0");
    if (in.style_guide)
        put("style_guide", *in.style_guide);
    if (in.signature_html)
        put("signature_html", trimmed(*in.signature_html));
    if (in.sig_default) {
        put("sig_default", *in.sig_default);
        // Choosing a default by name blanks the separately stored signature. This row is added
        // after the one signature_html may have put above, so the blank is the later of the two.
        put("signature_html", "");
    }
    if (in.custom_base_url)
        put("custom_base_url", trimmed(*in.custom_base_url));
    // A blank field means "keep the stored secret": the page never sees secrets to send back.
    const std::array<std::pair<const std::optional<std::string>*, std::string_view>, 5> kSecrets = {
        {
            {&in.google_client_secret, "google_client_secret"},
            {&in.anthropic_key, "anthropic_api_key"},
            {&in.openai_key, "openai_api_key"},
            {&in.gemini_key, "gemini_api_key"},
            {&in.custom_key, "custom_ai_key"},
        }};
    std::vector<std::pair<std::string, std::string>> typed;
    // Blank is judged after trimming: "  key " is stored as "key", while "   " is skipped. Nothing
    // in this function removes a stored secret.
    for (const auto& [value, key] : kSecrets)
        if (*value && !trimmed(**value).empty())
            typed.emplace_back(key, trimmed(**value));
    // The secrets first, all in one rewrite: a crash before the rows leaves the old settings
    // beside the new keys, never a new setting (a provider, a client id) with an old key.
    if (!typed.empty())
        BRINDLET_TRY(secrets.set_secrets(typed));
    test_env::kill_point("settings_secrets");
    return accounts::set_settings(ctx, rows);
}

Status set_ui_lang(const StoreCtx& ctx, std::string_view lang) {
    // Raise the size together with the list: too many codes do not compile, and too few leave an
    // empty entry that would let an empty `lang` through as known.
    static constexpr std::array<std::string_view, 15> kInterfaceLanguages{
        "lt", "en", "de", "fr", "es", "pl", "lv", "et", "it", "pt", "nl", "sv", "da", "nb", "uk"};
    const bool known = std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), lang) !=
                       kInterfaceLanguages.end();
    // An unknown code is replaced, not refused: "lt" is stored as it is, "fi" becomes "en". The
    // match is exact, so "LT" becomes "en" as well.
    return accounts::set_setting(ctx, "ui_lang", known ? lang : "en");
}

} // namespace brindlet::cmd
