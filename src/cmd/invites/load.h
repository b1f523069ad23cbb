// The invitation a stored message carries, as a row of the account's invites table with its
// state among the other copies of the meeting.
#pragma once

#include "calendar/ics.h"
#include "cmd/invites/calendar_env.h"
#include "records/schedule.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace brindlet::cmd::invites {

struct LoadedInvite {
    records::InviteRow row;
    std::optional<calendar::ParsedInvite> invite; // none when the text does not read
};

// A stored row answers at once, nothing read or written. Otherwise the message's first
// calendar part is read, its state worked out, and the row stored. Only copies from the same
// organizer inherit from, supersede or cancel each other. A failure after other rows were
// marked leaves those marks.
Result<LoadedInvite> load_invite(const CalendarEnv& env, const std::string& message_id,
                                 bool auto_add);

// "Name <address>", or the address alone.
std::string organizer_text(const calendar::ParsedInvite& invite);

} // namespace brindlet::cmd::invites
