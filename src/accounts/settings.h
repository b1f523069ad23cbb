// Settings as the rest of the program sees them: routed to the right database, and turned into
// typed values with their defaults.
#pragma once

#include "accounts/scope.h"
#include "records/labels.h"
#include "util/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::accounts {

// The six account keys go to the current database, all others to the main one. Absent reads "".
std::string get_setting(const StoreCtx& ctx, std::string_view key);
Status set_setting(const StoreCtx& ctx, std::string_view key, std::string_view value);

// Key and value, applied in order (a later row of a key wins).
using SettingRows = std::vector<std::pair<std::string, std::string>>;
// All rows or none: the program-wide ones and, when the current mailbox is "main", its own in
// one transaction of the main database. Another mailbox's rows travel in that transaction as a
// pending record, are then written in one transaction of its database, and the record is
// dropped; a crash between the two commits is finished by settle_pending_settings. A failure
// of the first transaction writes nothing; one of the second drops the record and keeps the
// program-wide rows.
Status set_settings(const StoreCtx& ctx, const SettingRows& rows);
// At start-up, after the accounts are loaded: a pending record left by a crash is written to
// its mailbox (or dropped when the mailbox is gone).
void settle_pending_settings(state::AppState& state);

enum class AiProvider { api, claude_code, codex, openai, gemini, custom };

std::string_view provider_id(AiProvider provider);
// "claude_code", "codex", "openai", "gemini" and "custom" name theirs; any other text is api.
AiProvider provider_from_id(std::string_view id);
// The secret holding the provider's API key; "" for the command-line tools.
std::string_view key_secret_for(AiProvider provider);

// The published API bases of the three hosted providers; a test build may redirect them.
inline constexpr std::string_view kAnthropicBase = "https://api.anthropic.com";
inline constexpr std::string_view kOpenAiBase = "https://api.openai.com/v1";
inline constexpr std::string_view kGeminiBase =
    "https://generativelanguage.googleapis.com/v1beta/openai";
std::string_view default_model(AiProvider provider);

struct AiConfig {
    std::string feature;
    std::string api_key;
    std::string base_url;
    std::string model;
    std::string user_name;
    std::string signature;
    std::string summary_language;
    std::string style_guide;
    AiProvider provider = AiProvider::api;
};

struct GoogleClient {
    std::string id;
    std::string secret;
};

struct SignatureSet {
    std::vector<records::Snippet> signatures;
    std::string default_name;
};

// The program's own OAuth registrations, from the build's configuration (empty when not given).
GoogleClient builtin_google_client();
std::string builtin_microsoft_client_id();

std::string current_user_name(const StoreCtx& ctx);
// The stored pair, or the built-in one when either stored half is blank; never mixed.
GoogleClient google_client(const StoreCtx& ctx, secrets::SecretStore& secrets);
SignatureSet signature_set(const StoreCtx& ctx);
std::string default_signature_html(const StoreCtx& ctx);
AiProvider current_ai_provider(const StoreCtx& ctx);
std::string ai_model(const StoreCtx& ctx);
std::string ai_base_url(const StoreCtx& ctx, AiProvider provider);
std::string microsoft_client_id(const StoreCtx& ctx);
// The summary_lang setting, else the name of the ui_lang language.
std::string summary_language(const StoreCtx& ctx);
Result<AiConfig> ai_config(const StoreCtx& ctx, secrets::SecretStore& secrets,
                           std::string_view feature);

} // namespace brindlet::accounts
