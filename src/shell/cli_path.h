// Where the AI command-line tools are looked for: PATH, then their usual per-user
// install folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::shell {

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// HOME, else USERPROFILE, else empty; a value that is not valid UTF-8 counts as unset.
std::filesystem::path home_dir(const EnvLookup& env);

// The search path as a PATH value, built from `env`. Only absolute folders are kept, so a
// tool in the starting folder never runs; a folder holding ":" cannot be joined and empties
// the whole text.
std::string compute_ai_cli_search_path(const EnvLookup& env);

// compute_ai_cli_search_path of the process environment, computed once.
const std::string& ai_cli_search_path();

} // namespace brindlet::shell
