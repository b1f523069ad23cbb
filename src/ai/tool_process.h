// Finding and running the AI command-line tools: an executable regular file on the tool search
// path, started by its absolute path with that path as its PATH.
#pragma once

#include "platform/process.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::ai {

// The first folder of `search_path` (a PATH value) holding an executable regular file `name`.
std::optional<std::filesystem::path> find_tool(std::string_view search_path, std::string_view name);

struct ToolRun {
    std::filesystem::path exe;
    std::string search_path;
    std::vector<std::string> args; // after the program
    std::string input;             // written to standard input, then closed
    std::optional<std::filesystem::path> cwd;
    std::chrono::milliseconds limit;
    std::vector<std::pair<std::string, std::string>> env = {}; // besides PATH
};

// Fails with `start_text` and the system's reason when the tool cannot start.
Result<platform::ProcessResult> run_tool(const ToolRun& run, std::string_view start_text);

// Output bytes as text: invalid UTF-8 becomes U+FFFD.
std::string decoded(std::string_view bytes);

} // namespace brindlet::ai
