// Hands the dispatcher a reader for each record argument kind of the mail,
// calendar, account, project, rule and AI commands.
#pragma once

namespace brindlet::cmd {

// Call once at start-up, before the first command arrives.
void register_command_inputs();

} // namespace brindlet::cmd
