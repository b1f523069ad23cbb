// Completions through the Codex command-line tool: the system text in a private instruction
// file, the user text on standard input, a JSON-lines event stream read back.
#pragma once

#include "ai/provider.h"
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::ai {

struct CodexRun {
    std::string search_path;
    std::chrono::milliseconds limit;
    state::AiState& state;
};

std::vector<std::string> codex_args(std::string_view model,
                                    const std::filesystem::path& instructions);

// Runs the tool once from the private "brindlet-codex" folder.
Result<platform::ProcessResult> run_codex_process(const std::filesystem::path& exe,
                                                  const CodexRun& run,
                                                  std::vector<std::string> args, std::string input);

// The completion or the message a finished run stands for.
Result<AiCompletion> read_codex_output(const platform::ProcessResult& output);

Result<AiCompletion> run_codex(const CodexRun& run, std::string_view model, std::string_view system,
                               std::string_view user);

} // namespace brindlet::ai
