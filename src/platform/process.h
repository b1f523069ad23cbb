// Child processes started without a shell: arguments pass as given, never through a
// command line that could be re-read.
#pragma once

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlet::platform {

struct ProcessSpec {
    std::vector<std::string> argv; // argv[0] is looked up in PATH when it has no "/"
    std::vector<std::pair<std::string, std::string>> env; // added to or replacing the inherited
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> stdin_text;   // closed at once when absent
    std::chrono::milliseconds limit{30'000}; // killed after this long
};

struct ProcessResult {
    int exit_code = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Runs to the end (or the limit) and captures both outputs; fails only when it cannot start.
Result<ProcessResult> run_process(const ProcessSpec& spec);

// Starts a program and does not wait for it; its outputs go to /dev/null.
Status spawn_detached(const std::vector<std::string>& argv);

// A write to a socket the peer closed fails with EPIPE instead of killing the process.
// Idempotent; every network path calls it, so test programs are covered too.
void ignore_sigpipe();

} // namespace brindlet::platform
