// Completions through the Claude Code command-line tool: a fixed argument list, the user text
// on standard input, one JSON result read back.
#pragma once

#include "ai/provider.h"
#include "platform/process.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::ai {

struct ClaudeRun {
    std::string search_path;
    std::chrono::milliseconds limit;
    std::string token; // the stored long-lived token, "" when none
};

std::vector<std::string> claude_args(std::string_view model, std::string_view system);
// For tools that refuse one of the newer options.
std::vector<std::string> claude_retry_args(std::string_view model, std::string_view system);

// Runs the tool once from the private "brindlet-cli" folder, with the token in its
// environment when one is stored.
Result<platform::ProcessResult> spawn_claude_process(const std::filesystem::path& exe,
                                                     const ClaudeRun& run,
                                                     std::vector<std::string> args,
                                                     std::string input);

// The completion or the message a finished run stands for.
Result<AiCompletion> read_claude_output(const platform::ProcessResult& output, bool token_stored);

Result<AiCompletion> run_claude_code(const ClaudeRun& run, std::string_view model,
                                     std::string_view system, std::string_view user);

} // namespace brindlet::ai
