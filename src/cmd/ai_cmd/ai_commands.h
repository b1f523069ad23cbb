// The AI assistant's front-end commands, registered together.
#pragma once

namespace brindlet::cmd {

void register_ai_commands();
// The command-line tools' twelve commands; part of register_ai_commands.
void register_tool_commands();

} // namespace brindlet::cmd
