// The AI assistant's front-end commands, registered together.
#pragma once

namespace brindlet::cmd {

void register_ai_commands();

} // namespace brindlet::cmd
