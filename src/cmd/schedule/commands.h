// Every compose, send and scheduling handler, put into the command table at start-up.
#pragma once

namespace brindlet::cmd::schedule {

// The scheduling commands with those of sending, drafts, attachments, signatures and spelling.
void register_compose_commands();

} // namespace brindlet::cmd::schedule
