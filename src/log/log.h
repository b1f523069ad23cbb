// The program's log file "brindlet.log" in the data folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace brindlet::applog {

// Rotates an oversized log and remembers its path. True when this call set the path; the
// first path given stays.
bool set_log_file(const std::filesystem::path& data_dir);

// The log's path; null until set_log_file. Takes no lock, so a signal handler may read it.
const std::filesystem::path* log_file();

// One line "<local time> [LEVEL] message"; never fails, callable from any thread.
void log_line(std::string_view level, std::string_view message);

// A front-end line: level "UI-" + the upper-cased level.
void log_client(std::string_view level, std::string_view msg);

// A "PANIC" line when the log is open: the normal lock when it can be had, never waiting on
// this thread's own hold and only briefly on another's.
void panic_line(std::string_view message);

// "<local time> [PANIC] fatal signal <name>" unless a panic line was written already.
// Async-signal-safe: no allocation, no lock.
void signal_panic_line(const char* signal_name);

// Writes the message as a "PANIC" log line (when the log is open) and to the standard
// error stream, then ends the process with status 101.
[[noreturn]] void panic(std::string_view message);

} // namespace brindlet::applog
