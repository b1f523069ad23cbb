/*
 * Hands out Microsoft access tokens from a process-wide cache and, when the cached one is no
 * longer fresh, trades the stored refresh token for a new pair. A lookup goes cache, secret store,
 * token endpoint, and the reply then travels back the same way: a rotated refresh token into the
 * secret store, the access token into the cache. One key names both the secret and the cache
 * entry. The mail logins reach this path through the provider slot, which has to be filled once
 * before they ask for a token.
 */
#include "auth/ms_tokens.h"

#include "auth/endpoints.h"
#include "auth/form_post.h"
#include "imap_acc/credentials.h"
#include "log/log.h"
#include "ms_auth/token_cache.h"
#include "secrets/secret_store.h"
#include "util/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::auth {
namespace {

using ms_auth::WallClock;

WallClock::time_point wall_now(const TokenEnv& env) {
    return WallClock::time_point(std::chrono::milliseconds(wall_ms(env)));
}

// now + seconds, capped at the clock's last instant instead of overflowing.
WallClock::time_point expiry_at(WallClock::time_point now, std::uint64_t seconds) {
    // The comparison is made unsigned and before any cast, so a huge expires_in such as 2^64 - 1
    // ends at the clock's maximum and never turns into a negative duration. An ordinary 3600 is
    // far below the room left and gives now plus one hour.
    const auto room =
        std::chrono::duration_cast<std::chrono::seconds>(WallClock::time_point::max() - now);
    if (seconds >= static_cast<std::uint64_t>(room.count()))
        return WallClock::time_point::max();
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Without a newline find answers npos and substr keeps the whole text. "Expired.\r\nTrace: 1"
// gives "Expired.".
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return std::string(text::trim(line));
}

} // namespace

void cache_ms_token(const std::string& key, const records::MsToken& reply, const TokenEnv& env) {
    const WallClock::time_point expiry = expiry_at(wall_now(env), reply.expires_in);
    ms_auth::ms_token_cache().store(key, reply.access_token, expiry);
}

std::string parse_token_error(std::string_view body) {
    // Parsing without exceptions yields a discarded value for a body that is not JSON; it is no
    // object, so the raw text at the end is used.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_object()) {
        if (auto description = value.find("error_description");
            description != value.end() && description->is_string()) {
            // A description whose first line is blank falls through to the error code.
            std::string message = first_line(description->get<std::string>());
            if (!message.empty())
                return message;
        }
        if (auto error = value.find("error");
            error != value.end() && error->is_string() && !error->get<std::string>().empty())
            return error->get<std::string>();
    }
    return std::string(text::first_chars(body, 200));
}

Result<std::string> ms_access_token(const std::string& client_id, const std::string& key,
                                    secrets::SecretStore& secrets, const TokenEnv& env) {
    // Taken before the secret store is touched, so a fresh token costs neither a secret read nor a
    // request.
    if (auto cached = ms_auth::ms_token_cache().fresh(key, wall_now(env)))
        return *cached;
    const std::optional<std::string> stored = secrets.get_secret(key);
    if (!stored || stored->empty())
        return fail("Neprisijungta prie Microsoft – pridėk dėžutę iš naujo", ErrorKind::signed_out);
    const http::Transfer transfer = post_form(client_of(env), ms_token_url(),
                                              {{"client_id", client_id},
                                               {"refresh_token", *stored},
                                               {"grant_type", "refresh_token"},
                                               {"scope", kMsScope}},
                                              env.limit);
    if (!transfer.ok())
        return transfer.error();
    const http::Response& response = transfer.response;
    if (response.status < 200 || response.status > 299)
        return fail(
            fmt::format("Microsoft prisijungimas nebegalioja – pridėk dėžutę iš naujo. ({})",
                        parse_token_error(body_text(response))),
            ErrorKind::auth, response.status);
    BRINDLET_TRY_ASSIGN(records::MsToken reply,
                        records::read_text<records::MsToken>(response.body));
    // A reply may leave the refresh token out or repeat the one just sent; neither case writes. A
    // failed write is only logged, since the access token in hand still works.
    if (reply.refresh_token && !reply.refresh_token->empty() && *reply.refresh_token != *stored)
        if (Status kept = secrets.set_secret(key, *reply.refresh_token); !kept)
            applog::log_line("WARN", "Microsoft refresh token not stored; the old one stays");
    cache_ms_token(key, reply, env);
    return reply.access_token;
}

void install_ms_tokens() {
    // The store is looked up at each call, not at installation, and the default environment
    // applies: system clock, shared client, 30 s limit. The second callback lets a login discard a
    // cached token, so the next request has to refresh.
    imap_acc::ms_token_provider_slot().set(imap_acc::MsTokenProvider{
        [](const std::string& client_id, const std::string& key) {
            return ms_access_token(client_id, key, secrets::process_secrets());
        },
        [](const std::string& key) {
            ms_auth::drop_cached_ms_token(key);
        }});
}

} // namespace brindlet::auth
