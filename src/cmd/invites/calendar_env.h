// What the calendar and invitation steps share besides their arguments, and the token of the
// account that serves the calendar.
#pragma once

#include "accounts/scope.h"
#include "calendar/client.h"
#include "gmail/mime.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace brindlet {
class Runtime;
}
namespace brindlet::gmail {
class GmailApi;
}
namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::cmd::invites {

// Handlers build one per call; tests pass a fixed random source and wall clock.
struct CalendarEnv {
    accounts::StoreCtx ctx;
    secrets::SecretStore& secrets;
    const gmail::GmailApi& gmail;
    const calendar::CalendarApi& api;
    const gmail::RandomFill& random;
    std::function<std::int64_t()> now_ms; // the wall clock, epoch ms

    state::AppState& state() const { return ctx.state; }
};

std::int64_t system_now_ms();

// The access token of the Google account that serves the calendar: "Kalendoriui reikia
// prijungtos Gmail paskyros" when none does, else the token refresh's own text.
Result<std::string> require_calendar_account(const CalendarEnv& env,
                                             const std::optional<std::string>& account = {});

// require_calendar_account for the calendar view: a failure carries the permission marker.
Result<std::string> calendar_view_token(const CalendarEnv& env);

// "accepted", "declined" or "tentative", exactly.
bool is_event_answer(std::string_view response);

// An event's "id" when it is a text, else "".
std::string text_id(const nlohmann::json& event);

// The first 300 characters of a failure text kept on an invitation row.
std::string cut_error(std::string_view text);

} // namespace brindlet::cmd::invites
