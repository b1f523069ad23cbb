// Whether the calendar works for one Gmail mailbox, for the settings page.
#pragma once

#include "cmd/invites/calendar_env.h"
#include "records/schedule.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::cmd::invites {

inline constexpr std::string_view kProbeUid = "brindlet-busenos-patikra";

// Never fails: ok, permission, api, no_account or error, with the serving address.
records::CalendarStatus calendar_status(const CalendarEnv& env,
                                        const std::optional<std::string>& account);

// The state and message an error text gives; ok for no error.
records::CalendarStatus classify_calendar_error(const std::optional<std::string>& error,
                                                std::string email);

} // namespace brindlet::cmd::invites
