// The invitation scan the mail synchronisation starts after new mail arrived.
#pragma once

namespace brindlet::platform {
class AppHandle;
}

namespace brindlet::cmd {

// Starts the scan as its own task unless one is running. Nothing to scan yet.
inline void start_invites_backfill(platform::AppHandle& /*app*/) {}

} // namespace brindlet::cmd
