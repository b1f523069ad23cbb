/*
 * Turns the account that serves the calendar into a Google access token, with the clock, secrets
 * and store all taken from the CalendarEnv, and holds the small checks on answers, event ids and
 * error texts.
 */
#include "cmd/invites/calendar_env.h"

#include "accounts/settings.h"
#include "auth/google_tokens.h"
#include "calendar/account.h"
#include "secrets/secret_store.h"
#include "util/text.h"

#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::invites {

std::int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<std::string> require_calendar_account(const CalendarEnv& env,
                                             const std::optional<std::string>& account) {
    auto serving = calendar::calendar_account(env.ctx, env.secrets, account);
    if (!serving)
        return fail("Kalendoriui reikia prijungtos Gmail paskyros", ErrorKind::auth);
    // The token code gets the env's clock, so a test's fixed time reaches it too.
    auth::TokenEnv token_env;
    token_env.now_ms = env.now_ms;
    return auth::google_access_token(env.state(), accounts::google_client(env.ctx, env.secrets),
                                     secrets::secret_key_for(serving->account), env.secrets,
                                     token_env);
}

Result<std::string> calendar_view_token(const CalendarEnv& env) {
    auto token = require_calendar_account(env);
    // The marker and a space go before the original text; the status is kept, but the kind becomes
    // auth whatever it was.
    if (!token)
        return Error{fmt::format("{} {}", calendar::kPermissionMarker, token.failure().text),
                     ErrorKind::auth, token.failure().status};
    return token;
}

// The match is case-sensitive: the "ACCEPTED" of an invitation text is refused.
bool is_event_answer(std::string_view response) {
    return response == "accepted" || response == "declined" || response == "tentative";
}

// contains comes before the lookup because [] on a const json must not be given a missing key.
std::string text_id(const nlohmann::json& event) {
    return event.is_object() && event.contains("id") && event["id"].is_string()
               ? event["id"].get<std::string>()
               : std::string();
}

std::string cut_error(std::string_view text) {
    return std::string(text::first_chars(text, 300));
}

} // namespace brindlet::cmd::invites
