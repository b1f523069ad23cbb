// What the server launchers share: a private scratch folder, free loopback ports, a child
// process that dies with its parent, and a command run to completion.
#pragma once

#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brindlet::test_mail {

// A 0700 folder under $TMPDIR (or /tmp), removed with everything in it.
class ScratchDir {
public:
    static Result<ScratchDir> create(const std::string& prefix);
    ScratchDir(ScratchDir&& other) noexcept;
    ScratchDir& operator=(ScratchDir&& other) noexcept;
    ~ScratchDir();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    explicit ScratchDir(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// A loopback port nobody listens on right now. Another process may take it before we bind.
Result<int> free_port();

// Waits until 127.0.0.1:port accepts a connection.
bool port_open(int port, std::chrono::milliseconds patience);

// A started program. The child gets SIGTERM if this process dies; stop() (and the destructor)
// sends SIGTERM, waits, and kills after a grace period.
class ChildProcess {
public:
    ChildProcess() = default;
    // argv[0] is the program path. stdout and stderr go to `output` (appended).
    static Result<ChildProcess> spawn(const std::vector<std::string>& argv,
                                      const std::filesystem::path& output);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // False once the program ended (reaps it).
    bool running();
    void stop();

private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
};

// Runs a program to its end with `input` on stdin; the stdout text when it exits 0, else an
// error with its exit status and stderr.
Result<std::string> run_program(const std::vector<std::string>& argv, const std::string& input,
                                const std::filesystem::path& scratch);

std::string read_file(const std::filesystem::path& path);
Status write_file(const std::filesystem::path& path, const std::string& bytes);

// The last lines of a log, for a launcher's failure text.
std::string log_tail(const std::filesystem::path& path);

} // namespace brindlet::test_mail
