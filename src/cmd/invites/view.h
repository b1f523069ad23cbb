// The invitation card's view of a loaded invitation.
#pragma once

#include "cmd/invites/calendar_env.h"
#include "cmd/invites/load.h"
#include "records/results.h"

namespace brindlet::cmd::invites {

// invite_view with the calendar account's address; the kind "no_account" while no account
// serves the calendar.
records::InviteView view_of(const CalendarEnv& env, const LoadedInvite& loaded);

} // namespace brindlet::cmd::invites
