// The log's start-up and export: the parts that need the program's identity and scratch root.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>

namespace brindlet::applog {

// Sets the log file (rotating an oversized one), installs the panic hooks and writes the
// start line.
void init_log(const std::filesystem::path& data_dir);

// Copies the end of the log into the scratch folder and returns the copy's path.
Result<std::string> log_export();

} // namespace brindlet::applog
