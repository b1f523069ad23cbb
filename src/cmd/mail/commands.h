// The mailbox commands' handlers, put into the command table at start-up.
#pragma once

namespace brindlet::cmd::mail {

void register_mail_commands();

} // namespace brindlet::cmd::mail
