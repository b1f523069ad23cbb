// Ending the process on a failure it cannot go on from.
#pragma once

#include <string_view>

namespace brindlet::app {

// Writes the message as a "PANIC" log line (when the log is open) and to the standard
// error stream, then ends the process with status 101.
[[noreturn]] void panic(std::string_view message);

} // namespace brindlet::app
