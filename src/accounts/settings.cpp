/*
 * Reads and writes settings, and derives from them the values other code works with: signatures,
 * client ids and the AI configuration. Each key lives either in the current mailbox's database or
 * in the main one, and db::is_account_setting decides which. A batch that touches both files is
 * made restartable by a pending record in the main database, which set_settings writes and
 * settle_pending_settings completes later. The derived getters share a pattern: a stored value
 * wins, and a blank or missing one gives way to a built-in or default. ai_config sits on top and
 * combines most of them.
 */
#include "accounts/settings.h"

#include "accounts/builtin_clients.h"
#include "db/settings.h"
#include "log/log.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/lang.h"
#include "util/test_env.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::accounts {

namespace {

struct ProviderInfo {
    AiProvider provider;
    std::string_view id;
    std::string_view default_model;
};

// The rows must stand in the order of the AiProvider values, because info() uses the value as an
// index. A provider added to the enum without a row here would read past the end. The custom
// provider has no default model.
constexpr std::array<ProviderInfo, 6> kProviders = {{
    {AiProvider::api, "api", "claude-haiku-5-5"},
    {AiProvider::claude_code, "claude_code", "haiku"},
    {AiProvider::codex, "codex", "gpt-6-luna"},
    {AiProvider::openai, "openai", "gpt-5-mini"},
    {AiProvider::gemini, "gemini", "gemini-2.5-flash"},
    {AiProvider::custom, "custom", ""},
}};

const ProviderInfo& info(AiProvider provider) {
    return kProviders[static_cast<std::size_t>(provider)];
}

// Reads the main database even when the context is pinned to another mailbox; a key without a
// value gives an empty string.
std::string main_setting(const StoreCtx& ctx, std::string_view key) {
    return db::db_get_setting(*ctx.state.main_db, key).value_or(std::string());
}

std::string trimmed(std::string_view s) {
    return std::string(text::trim(s));
}

// Turns "a & b" followed by a new line and "c" into one line of HTML with the ampersand escaped
// and a break tag before the c.
std::string html_from_plain(std::string_view body) {
    std::string out;
    for (char c : body) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '\n':
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The first label of the address's domain, upper-cased; "PARAŠAS" without an at sign.
std::string signature_name_for(std::string_view email) {
    // A domain of mail.example.lt gives "MAIL".
    auto at = email.find('@');
    if (at == std::string_view::npos)
        return text::to_upper("Parašas");
    std::string_view domain = email.substr(at + 1);
    // Cuts at a second at sign, so that only the part between the first two is used.
    domain = domain.substr(0, domain.find('@'));
    return text::to_upper(domain.substr(0, domain.find('.')));
}

bool has_signature(const std::vector<records::Snippet>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const records::Snippet& s) { return s.name == name; });
}

// Numbering starts at 2: with "MAIL" and "MAIL 2" taken, the result is "MAIL 3".
std::string free_signature_name(const std::vector<records::Snippet>& list, std::string base) {
    if (!has_signature(list, base))
        return base;
    for (int n = 2;; ++n) {
        std::string name = fmt::format("{} {}", base, n);
        if (!has_signature(list, name))
            return name;
    }
}

// An empty text means that the provider can be used without a key; ai_config relies on this to
// decide whether a missing key is an error.
std::string_view missing_key_text(AiProvider provider) {
    switch (provider) {
    case AiProvider::api:
        return "Nustatymuose → AI įvesk Anthropic API raktą";
    case AiProvider::openai:
        return "Nustatymuose → AI įvesk OpenAI API raktą";
    case AiProvider::gemini:
        return "Nustatymuose → AI įvesk Gemini API raktą";
    default:
        return {};
    }
}

// Features listed here run on the provider's default model instead of the one the user chose,
// except with the custom provider; see ai_config.
bool light_feature(std::string_view feature) {
    static constexpr std::array<std::string_view, 5> kLight = {"digest", "summary", "projects",
                                                               "categorize", "thread_summary"};
    return std::find(kLight.begin(), kLight.end(), feature) != kLight.end();
}

} // namespace

// An account setting follows the context, so a pinned one reads its own mailbox even after a
// switch. set_setting picks the database by the same test, and the two must agree or a written
// value would not be found again.
std::string get_setting(const StoreCtx& ctx, std::string_view key) {
    db::DbHandle db = db::is_account_setting(key) ? current_db(ctx) : ctx.state.main_db;
    return db::db_get_setting(*db, key).value_or(std::string());
}

Status set_setting(const StoreCtx& ctx, std::string_view key, std::string_view value) {
    db::DbHandle db = db::is_account_setting(key) ? current_db(ctx) : ctx.state.main_db;
    return db::db_set_setting(*db, key, value);
}

namespace {

constexpr std::string_view kPendingKey = "settings_pending";

Status write_rows(db::Connection& conn, const SettingRows& rows) {
    for (const auto& [key, value] : rows)
        BRINDLET_TRY(db::db_set_setting(conn, key, value));
    return {};
}

// Rows are stored as an array of two-element arrays, the shape settle_pending_settings checks for.
// The replace handler matters because dump() otherwise throws on text that isn't valid UTF-8.
std::string pending_text(std::string_view account_id, const SettingRows& rows) {
    return nlohmann::json{{"account", account_id}, {"rows", rows}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status drop_pending(db::Db& main) {
    return main.with_writer(
        [](db::Connection& conn) { return db::db_delete_setting(conn, kPendingKey); });
}

// The mailbox's own rows, then the record goes; a failed write drops the record too, so only a
// crash leaves one for the next start.
Status finish_pending(db::Db& main, db::Db& mailbox, const SettingRows& rows) {
    Status written =
        mailbox.write_transaction([&](db::Connection& conn) { return write_rows(conn, rows); });
    if (written)
        test_env::kill_point("settings_account_rows");
    Status dropped = drop_pending(main);
    // The write's failure is reported ahead of the outcome of the drop. If only the drop failed,
    // the caller gets that error although the mailbox rows are stored.
    return written ? dropped : written;
}

} // namespace

// Two database files can't share this transaction, so the main one commits its own rows together
// with a record of the mailbox rows, and the mailbox is written after that. With three rows, two
// of them account settings, the first transaction holds one row and the record, and the second
// holds the two. A crash between them leaves the record, from which the rest can be written.
Status set_settings(const StoreCtx& ctx, const SettingRows& rows) {
    const std::string account_id = current_account(ctx).id;
    const db::DbHandle mailbox = current_db(ctx);
    // When the mailbox uses the main database, all rows go into the one transaction and no record
    // is needed.
    const bool one_file = mailbox == ctx.state.main_db;
    SettingRows main_rows;
    SettingRows mailbox_rows;
    for (const auto& row : rows)
        (!one_file && db::is_account_setting(row.first) ? mailbox_rows : main_rows).push_back(row);
    const Status committed =
        ctx.state.main_db->write_transaction([&](db::Connection& conn) -> Status {
            // The record is written only after the main rows succeeded and only when mailbox rows
            // remain.
            if (Status written = write_rows(conn, main_rows); !written || mailbox_rows.empty())
                return written;
            return db::db_set_setting(conn, kPendingKey, pending_text(account_id, mailbox_rows));
        });
    // Nothing has reached the mailbox yet, so a failure here ends the call before its rows are
    // touched.
    if (!committed || mailbox_rows.empty())
        return committed;
    test_env::kill_point("settings_rows");
    return finish_pending(*ctx.state.main_db, *mailbox, mailbox_rows);
}

void settle_pending_settings(state::AppState& state) {
    const auto text = db::db_get_setting(*state.main_db, kPendingKey);
    if (!text)
        return;
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so leaves the account empty.
    const auto pending = nlohmann::json::parse(*text, nullptr, false);
    SettingRows rows;
    std::optional<Account> account;
    // is_object() has to come first, since value() throws on other JSON types. Rows that aren't a
    // pair of strings are skipped one by one.
    if (pending.is_object() && pending.value("account", nlohmann::json()).is_string()) {
        account = find_account(state, pending["account"].get<std::string>());
        for (const auto& row : pending.value("rows", nlohmann::json::array()))
            if (row.is_array() && row.size() == 2 && row[0].is_string() && row[1].is_string())
                rows.emplace_back(row[0].get<std::string>(), row[1].get<std::string>());
    }
    // Reached for an unreadable record as well as for a mailbox that is gone; neither can be
    // completed, so the record is dropped.
    if (!account) {
        applog::log_line("WARN", "Nebaigtas nustatymų įrašas atmestas: dėžutės nėra");
        (void)drop_pending(*state.main_db);
        return;
    }
    auto db = account_db(state, *account);
    // The record stays in this case, so a later call can try again. A failed write in
    // finish_pending, by contrast, removes it.
    if (!db) {
        applog::log_line("ERROR", fmt::format("Nebaigti nustatymai neįrašyti: {}", db.error()));
        return;
    }
    if (Status done = finish_pending(*state.main_db, **db, rows); !done)
        applog::log_line("ERROR", fmt::format("Nebaigti nustatymai neįrašyti: {}", done.error()));
    else
        applog::log_line("INFO", "Nebaigti nustatymai įrašyti po pertraukos");
}

std::string_view provider_id(AiProvider provider) {
    return info(provider).id;
}
std::string_view default_model(AiProvider provider) {
    return info(provider).default_model;
}

GoogleClient builtin_google_client() {
    return {trimmed(builtin::kGoogleClientId), trimmed(builtin::kGoogleClientSecret)};
}

std::string builtin_microsoft_client_id() {
    return trimmed(builtin::kMicrosoftClientId);
}

// The account's own name wins; the general user_name setting is the fallback when it is blank.
std::string current_user_name(const StoreCtx& ctx) {
    std::string name = trimmed(current_account(ctx).name);
    if (!name.empty())
        return name;
    return trimmed(main_setting(ctx, "user_name"));
}

GoogleClient google_client(const StoreCtx& ctx, secrets::SecretStore& secrets) {
    GoogleClient stored{main_setting(ctx, "google_client_id"),
                        secrets.get_secret("google_client_secret").value_or(std::string())};
    // Id and secret are used as a pair: a stored id with a blank secret gives the built-in pair,
    // never a mix of the two.
    if (text::trim(stored.id).empty() || text::trim(stored.secret).empty())
        return builtin_google_client();
    return stored;
}

// Merges the signature list with the separate signature_html setting, in memory only. With an
// empty list, some signature_html, and an account_email in the domain mail.example.lt, the result
// is one signature named "MAIL", which is also the default.
SignatureSet signature_set(const StoreCtx& ctx) {
    SignatureSet set;
    set.signatures = records::read_list_or_empty<records::Snippet>(get_setting(ctx, "signatures"));
    // A body without any "<" is taken as plain text. This runs before the comparison with
    // signature_html below, which therefore sees converted bodies.
    for (auto& s : set.signatures)
        if (s.body.find('<') == std::string::npos)
            s.body = html_from_plain(s.body);
    set.default_name = get_setting(ctx, "sig_default");
    const std::string html = get_setting(ctx, "signature_html");
    if (!text::trim(html).empty()) {
        // An entry with exactly the same body is reused, so the same signature isn't listed twice.
        auto same = std::find_if(set.signatures.begin(), set.signatures.end(),
                                 [&](const records::Snippet& s) { return s.body == html; });
        std::string name;
        if (same != set.signatures.end()) {
            name = same->name;
        } else {
            name = free_signature_name(set.signatures,
                                       signature_name_for(get_setting(ctx, "account_email")));
            set.signatures.push_back(records::Snippet{name, html});
        }
        if (set.default_name.empty())
            set.default_name = name;
    }
    // A default that names no listed signature is cleared, so callers needn't handle a stale name.
    if (!has_signature(set.signatures, set.default_name))
        set.default_name.clear();
    return set;
}

std::string default_signature_html(const StoreCtx& ctx) {
    SignatureSet set = signature_set(ctx);
    for (const auto& s : set.signatures)
        if (s.name == set.default_name)
            return s.body;
    return {};
}

// An unknown or empty id gives the api provider, so an unset ai_provider setting still works.
AiProvider provider_from_id(std::string_view id) {
    for (const auto& p : kProviders)
        if (p.id == id)
            return p.provider;
    return AiProvider::api;
}

// An empty result marks a provider with no key in the secret store, and ai_config then skips the
// lookup.
std::string_view key_secret_for(AiProvider provider) {
    switch (provider) {
    case AiProvider::api:
        return "anthropic_api_key";
    case AiProvider::openai:
        return "openai_api_key";
    case AiProvider::gemini:
        return "gemini_api_key";
    case AiProvider::custom:
        return "custom_ai_key";
    default:
        return {};
    }
}

AiProvider current_ai_provider(const StoreCtx& ctx) {
    return provider_from_id(get_setting(ctx, "ai_provider"));
}

// One model setting serves whichever provider is selected. The result can be empty, since the
// custom provider has no default to fall back on.
std::string ai_model(const StoreCtx& ctx) {
    std::string model = main_setting(ctx, "model");
    if (!model.empty())
        return model;
    return std::string(default_model(current_ai_provider(ctx)));
}

// An empty address is an error only for the custom provider, where ai_config checks for it.
std::string ai_base_url(const StoreCtx& ctx, AiProvider provider) {
    switch (provider) {
    case AiProvider::openai:
        return test_env::remote_base(kOpenAiBase);
    case AiProvider::gemini:
        return test_env::remote_base(kGeminiBase);
    case AiProvider::custom:
        return trimmed(main_setting(ctx, "custom_base_url"));
    default:
        return {};
    }
}

std::string microsoft_client_id(const StoreCtx& ctx) {
    std::string id = trimmed(get_setting(ctx, "ms_client_id"));
    return id.empty() ? builtin_microsoft_client_id() : id;
}

// A language chosen for summaries wins over the one derived from the interface language.
std::string summary_language(const StoreCtx& ctx) {
    std::string lang = get_setting(ctx, "summary_lang");
    if (!lang.empty())
        return lang;
    return std::string(lang::summary_language_name(main_setting(ctx, "ui_lang")));
}

Result<AiConfig> ai_config(const StoreCtx& ctx, secrets::SecretStore& secrets,
                           std::string_view feature) {
    AiConfig config;
    config.provider = current_ai_provider(ctx);
    if (auto secret = key_secret_for(config.provider); !secret.empty())
        config.api_key = secrets.get_secret(secret).value_or(std::string());
    // A custom provider without a key passes this test, because it has no missing-key text; only
    // its address is required.
    if (config.api_key.empty() && !missing_key_text(config.provider).empty())
        return fail(std::string(missing_key_text(config.provider)));
    config.base_url = ai_base_url(ctx, config.provider);
    if (config.provider == AiProvider::custom && config.base_url.empty())
        return fail("Nustatymuose → AI įvesk modelio adresą");
    config.feature = feature;
    // With gemini, "digest" gets gemini-2.5-flash even if another model is set, while a feature
    // outside the light list gets the set one. The custom provider goes through ai_model for every
    // feature.
    config.model = config.provider != AiProvider::custom && light_feature(feature)
                       ? std::string(default_model(config.provider))
                       : ai_model(ctx);
    config.user_name = current_user_name(ctx);
    // Only a marker is passed on, not the signature's HTML, and only when the default signature
    // isn't blank.
    if (!text::trim(default_signature_html(ctx)).empty())
        config.signature = "__AUTO_SIGNATURE__";
    config.summary_language = summary_language(ctx);
    config.style_guide = get_setting(ctx, "style_guide");
    return config;
}

} // namespace brindlet::accounts
