// The settings page's records: what save_settings reads and what get_settings answers.
#pragma once

#include "records/codec.h"
#include "records/labels.h"

#include <optional>
#include <string>
#include <vector>

namespace brindlet::records {

// The optional members are the ones the page may leave out, so the saving code can tell a setting
// that was not sent from one sent as empty text. Unlike most records here, this one declares no
// comparison.
struct SettingsInput {
    std::string google_client_id;
    // SettingsView reports only whether a secret exists, so the page cannot send a stored one back
    // unchanged. An absent value therefore has to be kept apart from an empty text; the same holds
    // for the provider keys below.
    std::optional<std::string> google_client_secret;
    std::optional<std::string> ms_client_id;
    std::optional<std::string> anthropic_key;
    std::optional<std::string> openai_key;
    std::optional<std::string> gemini_key;
    std::optional<std::string> custom_key;
    std::optional<std::string> custom_base_url;
    std::string ai_provider;
    std::string model;
    std::string user_name;
    std::string signature;
    std::string summary_lang;
    // An absent list and an empty list are different inputs: only the second says that there are
    // no templates.
    std::optional<std::vector<Snippet>> templates;
    std::optional<std::vector<Snippet>> signatures;
    std::optional<std::string> style_guide;
    // Has three states. Test has_value() first: the optional itself converts to true even when it
    // holds false.
    std::optional<bool> auto_categorize;
    std::optional<std::string> signature_html;
    std::optional<std::string> sig_default;
};

// Required entries match the plain members and defaulted entries the optional ones. Keep them in
// step: a plain member made defaulted would lose the difference between a missing value and an
// empty one.
template <> struct RecordDef<SettingsInput> {
    using S = SettingsInput;
    static constexpr std::string_view name = "SettingsInput";
    static constexpr auto fields =
        std::tuple{required("google_client_id", &S::google_client_id),
                   defaulted("google_client_secret", &S::google_client_secret),
                   defaulted("ms_client_id", &S::ms_client_id),
                   defaulted("anthropic_key", &S::anthropic_key),
                   defaulted("openai_key", &S::openai_key),
                   defaulted("gemini_key", &S::gemini_key),
                   defaulted("custom_key", &S::custom_key),
                   defaulted("custom_base_url", &S::custom_base_url),
                   required("ai_provider", &S::ai_provider),
                   required("model", &S::model),
                   required("user_name", &S::user_name),
                   required("signature", &S::signature),
                   required("summary_lang", &S::summary_lang),
                   defaulted("templates", &S::templates),
                   defaulted("signatures", &S::signatures),
                   defaulted("style_guide", &S::style_guide),
                   defaulted("auto_categorize", &S::auto_categorize),
                   defaulted("signature_html", &S::signature_html),
                   defaulted("sig_default", &S::sig_default)};
};

// The answer has plain members where the input has optional ones, so the code that fills it must
// settle on a value for each setting. Secrets are represented by flags and not by their text.
struct SettingsView {
    std::string google_client_id;
    // Tells only that a secret exists; the text itself has no member in this record, and the
    // provider keys are treated the same way.
    bool has_google_secret = false;
    bool builtin_google = false;
    std::string ms_client_id;
    bool builtin_ms = false;
    bool has_anthropic_key = false;
    bool has_openai_key = false;
    bool has_gemini_key = false;
    bool has_custom_key = false;
    std::string custom_base_url;
    std::string ai_provider;
    std::string model;
    std::string user_name;
    std::string signature;
    std::string summary_lang;
    // Has no counterpart in SettingsInput, so it cannot be changed by saving the settings.
    std::string account_email;
    std::vector<Snippet> templates;
    std::vector<Snippet> signatures;
    std::string style_guide;
    // The only flag here that starts true: a view in which nobody fills it reports the setting as
    // on.
    bool auto_categorize = true;
    std::string signature_html;
    std::string sig_default;
};

// Whatever is listed here reaches the settings page. A new secret needs a flag such as
// `has_custom_key` in this list, not an entry for its text. Shared settings use the same key names
// as SettingsInput, so a rename has to be made in both definitions.
template <> struct RecordDef<SettingsView> {
    using S = SettingsView;
    static constexpr std::string_view name = "SettingsView";
    static constexpr auto fields = std::tuple{required("google_client_id", &S::google_client_id),
                                              required("has_google_secret", &S::has_google_secret),
                                              required("builtin_google", &S::builtin_google),
                                              required("ms_client_id", &S::ms_client_id),
                                              required("builtin_ms", &S::builtin_ms),
                                              required("has_anthropic_key", &S::has_anthropic_key),
                                              required("has_openai_key", &S::has_openai_key),
                                              required("has_gemini_key", &S::has_gemini_key),
                                              required("has_custom_key", &S::has_custom_key),
                                              required("custom_base_url", &S::custom_base_url),
                                              required("ai_provider", &S::ai_provider),
                                              required("model", &S::model),
                                              required("user_name", &S::user_name),
                                              required("signature", &S::signature),
                                              required("summary_lang", &S::summary_lang),
                                              required("account_email", &S::account_email),
                                              required("templates", &S::templates),
                                              required("signatures", &S::signatures),
                                              required("style_guide", &S::style_guide),
                                              required("auto_categorize", &S::auto_categorize),
                                              required("signature_html", &S::signature_html),
                                              required("sig_default", &S::sig_default)};
};

} // namespace brindlet::records
