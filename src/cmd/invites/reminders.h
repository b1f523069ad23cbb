// The meeting reminders of each scheduler round: stored invitations of every mailbox and the
// cached calendar events, each announced once.
#pragma once

#include "platform/app_handle.h"

#include <cstdint>
#include <string_view>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::invites {

// Never fails: whatever cannot be read is skipped.
void run_calendar_reminders(platform::AppHandle& app, state::AppState& state, std::int64_t now_ms);

// A cal_reminded entry stays while its start (after the last "|") is within the last 48 hours.
bool keep_reminded_entry(std::string_view entry, std::int64_t now_ms);

// Whole minutes from now to the start, halves away from zero.
std::int64_t minutes_until(std::int64_t start_ms, std::int64_t now_ms);

} // namespace brindlet::cmd::invites
