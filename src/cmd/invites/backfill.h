// The invitation scan the mail synchronisation starts after a successful sync.
#pragma once

namespace brindlet {
class Runtime;
}
namespace brindlet::platform {
class AppHandle;
}
namespace brindlet::cmd::invites {
struct CalendarEnv;
}

namespace brindlet::cmd {

// Starts the scan as a task of the runtime unless one is running; the state comes from the
// handle (nothing starts without one).
void start_invites_backfill(platform::AppHandle& app, Runtime& runtime);

namespace invites {

// The scan itself, on the caller's thread, pinned to the account active at its start: once
// per Gmail account a search of the last 45 days' calendar files, then the 30 oldest unloaded
// invitations of 46 days, stopping when the active account changes. Emits "invites-changed"
// when one loaded; always clears the running flag.
void invites_backfill_task(platform::AppHandle& app, const CalendarEnv& env);

} // namespace invites

} // namespace brindlet::cmd
