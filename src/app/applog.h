// The program's log file "brindlet.log" in the data folder.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlet::applog {

// Rotates an oversized log, remembers the path, installs the panic hook and writes the start line.
void init_log(const std::filesystem::path& data_dir);

// One line "<local time> [LEVEL] message"; never fails, callable from any thread.
void log_line(std::string_view level, std::string_view message);

// A front-end line: level "UI-" + the upper-cased level.
void log_client(std::string_view level, std::string_view msg);

// Copies the end of the log into the scratch folder and returns the copy's path.
Result<std::string> log_export();

} // namespace brindlet::applog
