// The message view's invitation card and its "add to calendar".
#pragma once

#include "cmd/invites/calendar_env.h"
#include "records/results.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace brindlet::cmd::invites {

// Nothing for an answer, a counter-proposal, a refresh request or an unreadable text.
Result<std::optional<records::InviteView>> invite_for(const CalendarEnv& env,
                                                      const std::string& message_id);

// Puts the invitation into the calendar whatever the preference and state say; a calendar
// failure is carried by the view, a failed store fails the command after the calendar change.
Result<records::InviteView> add_invite_to_calendar(const CalendarEnv& env,
                                                   const std::string& message_id);

} // namespace brindlet::cmd::invites
