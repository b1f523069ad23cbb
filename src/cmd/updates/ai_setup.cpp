/*
 * Tests the configured AI provider and lists the chat models an endpoint offers. test_ai sends a
 * tiny prompt through ai_complete with the stored configuration. ai_models settles the base
 * address first, then whether the stored key may go with it, and makes one request on the blocking
 * pool. The finished transfer goes to read_models, which turns it into a filtered, sorted list or
 * an error.
 */
#include "cmd/updates/ai_setup.h"

#include "ai/process_env.h"
#include "cmd/dispatch.h"
#include "secrets/secret_store.h"
#include "shell/localize.h"
#include "state/app_state.h"
#include "util/bounded_gather.h"
#include "util/http.h"
#include "util/json_limits.h"
#include "util/text.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd {
namespace {

using accounts::AiProvider;
using Json = nlohmann::json;

// Rules a model out when its id contains one of the words anywhere, in any ASCII case:
// "text-embedding-3-small" contains "embed" and goes, "gpt-4o" stays. An unfamiliar id is kept.
// The array size must equal the number of words, since a spare slot would be an empty word, which
// is found in every id and would empty the list.
bool is_chat_model(std::string_view id) {
    static constexpr std::array<std::string_view, 13> kOtherPurposes{
        "embed",      "whisper",  "tts",    "dall-e", "image",  "audio", "moderation",
        "transcribe", "realtime", "search", "veo",    "imagen", "aqa"};
    const std::string lower = text::ascii_lower(id);
    return std::none_of(kOtherPurposes.begin(), kOtherPurposes.end(), [&](std::string_view word) {
        return lower.find(word) != std::string::npos;
    });
}

std::vector<std::string> model_ids_of(const Json& data) {
    std::vector<std::string> ids;
    if (!data.is_array())
        return ids;
    for (const auto& entry : data) {
        // The contains test has to come before the lookup, because operator[] on a const JSON
        // object must not be given a missing key. Entries without a text id are passed over and
        // the rest still count.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            continue;
        std::string_view id = entry["id"].get_ref<const std::string&>();
        // Some endpoints list ids with a path in front: "models/gemini-pro" becomes "gemini-pro".
        // The 7 is the length of "models/". The view points into `data`, so nothing is copied
        // until the id is stored.
        while (id.starts_with("models/"))
            id.remove_prefix(7);
        ids.emplace_back(id);
    }
    return ids;
}

// Base URLs compared as the user sees them: trimmed, without trailing "/".
std::string comparable_base(std::string_view base) {
    // " host/v1// " and "host/v1" both give "host/v1". Letter case is kept, so a base that differs
    // just in case counts as another one and gets no key.
    std::string_view trimmed = text::trim(base);
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    return std::string(trimmed);
}

Result<std::vector<std::string>> read_models(const http::Transfer& transfer) {
    // The body is parsed before the status is examined because the status error quotes the message
    // inside the JSON. A 502 with an HTML page therefore ends as a decoding error, not as a status
    // error.
    auto parsed = json::parse_bounded(transfer.response.body);
    if (parsed.value.is_discarded() || !parsed.too_deep.empty())
        return fail("error decoding response body");
    const long status = transfer.response.status;
    if (status < 200 || status > 299)
        return fail(fmt::format("Klaida ({}): {}", ai::status_text(status),
                                ai::ai_error_message(parsed.value)),
                    ErrorKind::status, status);
    const Json* data =
        parsed.value.is_object() && parsed.value.contains("data") ? &parsed.value["data"] : nullptr;
    // A good reply without "data" is an empty list, not a failure.
    std::vector<std::string> ids = data ? model_ids_of(*data) : std::vector<std::string>{};
    std::erase_if(ids, [](const std::string& id) { return !is_chat_model(id); });
    // unique drops equal neighbours alone, so the sort must come first. Ids that became equal once
    // "models/" was removed merge here too.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

Result<std::string> test_ai(const ai::AiEnv& env, const accounts::StoreCtx& ctx,
                            secrets::SecretStore& secrets) {
    BRINDLET_TRY_ASSIGN(auto config, accounts::ai_config(ctx, secrets, "test"));
    // The instruction is English for every language but Lithuanian, while the word to be written
    // back is localised.
    if (shell::ui_lang_not_lithuanian(ctx.state))
        return ai::ai_complete(env, config, "Answer with one word.",
                               "Write: " + shell::localize(ctx.state, "Veikia", "Works"), 20);
    return ai::ai_complete(env, config, "Atsakyk vienu žodžiu.", "Parašyk: Veikia", 20);
}

Result<std::vector<std::string>> ai_models(const ai::AiEnv& env, const accounts::StoreCtx& ctx,
                                           secrets::SecretStore& secrets,
                                           std::string_view provider_text,
                                           const std::optional<std::string>& base_url) {
    const AiProvider provider = accounts::provider_from_id(provider_text);
    const std::string stored = accounts::ai_base_url(ctx, provider);
    // A caller's address counts for the custom provider alone and when it is not blank; for the
    // others the stored base is used, whatever was passed.
    const bool caller_base =
        provider == AiProvider::custom && base_url && !text::trim(*base_url).empty();
    const std::string base = caller_base ? *base_url : stored;
    if (text::trim(base).empty())
        return fail("Įvesk modelio adresą");
    std::string key;
    // With "host/v1/" stored, a typed "host/v1" still gets the key. A typed "other/v1" leaves
    // `key` empty, and the request goes out without an Authorization header.
    if (!caller_base || comparable_base(base) == comparable_base(stored))
        key = secrets.get_secret(accounts::key_secret_for(provider)).value_or("");
    http::Request request;
    request.url = ai::join_base_url(base, "models");
    request.total = env.limits.models;
    request.stall = std::chrono::seconds(0);
    const std::string_view trimmed_key = text::trim(key);
    // Runs before the header is added and before anything is sent, so a refusal here keeps the key
    // off the network. `trimmed_key` is a view into `key`, which must stay unchanged until the
    // header is built.
    BRINDLET_TRY(ai::check_key_transport(request.url, trimmed_key));
    if (!trimmed_key.empty())
        request.headers.emplace_back("Authorization", fmt::format("Bearer {}", trimmed_key));
    const http::Transfer transfer =
        run_blocking(env.runtime, [&] { return env.client.perform(request); });
    // Without a status line the server never answered, which is reported as a failed connection. A
    // transfer that broke off later gives curl's own text, and an HTTP error status is left to
    // read_models.
    if (!transfer.ok() && !transfer.status_line)
        return fail(fmt::format("Nepavyko prisijungti: {}", transfer.curl_text),
                    ErrorKind::network);
    if (!transfer.ok())
        return fail(transfer.curl_text, ErrorKind::network);
    return read_models(transfer);
}

void register_ai_setup_commands() {
    register_handler("test_ai", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto answer,
                            test_ai(ai::process_env(call.runtime(), call.state()),
                                    accounts::unscoped(call.state()), secrets::process_secrets()));
        return json_string(answer);
    });
    register_handler("ai_models", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(auto ids,
                            ai_models(ai::process_env(call.runtime(), call.state()),
                                      accounts::unscoped(call.state()), secrets::process_secrets(),
                                      call.str("provider"), call.opt_str("baseUrl")));
        return json_text(Json(ids));
    });
}

} // namespace brindlet::cmd
