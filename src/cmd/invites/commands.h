// The calendar and invitation commands' handlers.
#pragma once

namespace brindlet::cmd::invites {

void register_invite_commands();

} // namespace brindlet::cmd::invites
