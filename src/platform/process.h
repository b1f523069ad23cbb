// Child processes started without a shell: arguments pass as given, never through a
// command line that could be re-read.
#pragma once

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brindlet::platform {

// The largest single argument the kernel takes (MAX_ARG_STRLEN).
inline constexpr std::size_t kMaxArgBytes = 131'072;

struct ProcessSpec {
    std::vector<std::string> argv; // argv[0] is looked up in PATH when it has no "/"
    std::vector<std::pair<std::string, std::string>> env; // added to or replacing the inherited
    std::optional<std::filesystem::path> cwd;
    std::optional<std::string> stdin_text;   // closed at once when absent
    std::chrono::milliseconds limit{30'000}; // its process group is killed after this long
};

struct ProcessResult {
    int exit_code = -1; // -1 when ended by a signal
    std::string out;
    std::string err;
    bool timed_out = false;
};

// Runs to the end (or the limit) and captures both outputs; fails only when it cannot start
// (as spawn does).
// Whatever the child left running in its process group is killed once it exits.
Result<ProcessResult> run_process(const ProcessSpec& spec);

// Starts a program and does not wait for it; its outputs go to /dev/null.
Status spawn_detached(const std::vector<std::string>& argv);

// A started child, leader of its own process group. Not copyable; dropping one that was
// not waited for kills its group and reaps it.
class Child {
public:
    Child(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    int pidfd() const { return pidfd_; } // readable once the child has exited
    void kill_group() const;
    // Blocks until the child exits, kills what is left of its group, reaps it: the exit
    // code, -1 for a signal death. Safe to call from any one thread.
    int wait();
    // Gives up the child without killing or waiting: the caller reaps the pid.
    pid_t release();

private:
    pid_t pid_;
    int pidfd_;
};

struct SpawnSpec {
    std::vector<std::string> argv; // NULs are removed; each item is checked against kMaxArgBytes
    std::vector<std::string> env;  // the whole environment, "KEY=value"
    std::optional<std::filesystem::path> cwd;
    int stdio[3] = {-1, -1, -1}; // descriptors for 0, 1 and 2; -1 is /dev/null
};

// Starts a child in its own process group with SIGPIPE at its default and no descriptor
// above 2 open. Fails with "<program>: <reason>" and the errno as the error's status (E2BIG
// when an argument or the whole list is too long; nothing is cut).
Result<Child> spawn(SpawnSpec spec);

// The inherited environment with `changes` applied, as spawn takes it.
std::vector<std::string>
merged_env(const std::vector<std::pair<std::string, std::string>>& changes);

// A write to a socket the peer closed fails with EPIPE instead of killing the process.
// Idempotent; every network path calls it, so test programs are covered too.
void ignore_sigpipe();

} // namespace brindlet::platform
