// ask_mail: questions about the user's mail across every mailbox.
#pragma once

namespace brindlet::cmd {

void register_ask_commands();

} // namespace brindlet::cmd
