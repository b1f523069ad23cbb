// What the server launchers share beside the test folder (test_folder.h): free loopback
// ports, a child process that dies with its parent, and a command run to completion.
#pragma once

#include "test_folder.h"
#include "util/result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brindlet::test_mail {

using testing::read_file;
using testing::TestFolder;
using testing::write_file;

// A new 0700 folder under $TMPDIR, removed with everything in it when the pointer goes.
Result<std::unique_ptr<TestFolder>> private_folder();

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

// The last lines of a log, for a launcher's failure text.
std::string log_tail(const std::filesystem::path& path);

} // namespace brindlet::test_mail
