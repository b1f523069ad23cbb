// Starts the test host as a fresh user: HOME, the XDG folders and the runtime folder in a test
// folder of its own, no session bus, so nothing reaches the real home or keyring. Commands go
// through POST /invoke/<name> with the run's token.
#pragma once

#include "support/test_folder.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace brindlet::testing {

struct HostAnswer {
    int status = 0;
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

struct HostOptions {
    // "NAME=value" entries set after the fresh folders, so they may replace those too.
    std::vector<std::string> env;
    // Appended after --data-dir and --token.
    std::vector<std::string> flags;
};

class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // root/data; XDG_DATA_HOME, XDG_STATE_HOME and HOME are root/home, XDG_CONFIG_HOME is
    // root/config and XDG_RUNTIME_DIR is root/run (0700).
    std::filesystem::path data() const { return root / "data"; }

    // Runs the host and waits (at most 30 s) for its "ready http://127.0.0.1:<port>/?token=…"
    // line; a missing or wrong line fails the test.
    void start(const HostOptions& options = {});
    // SIGTERM and wait; safe to call twice.
    void stop();
    // For a host that ends by itself (a restart): the next line it writes on the standard output
    // and its exit status, waiting at most 30 s; -1 when it did not end by then (it is stopped).
    std::pair<std::string, int> wait_exit();
    // For a run meant to die on its own, before or after its ready line: runs the host and
    // answers the signal that ended it, 0 for an exit, -1 when it still ran after 30 s (it is
    // then stopped).
    int run_until_end(const HostOptions& options = {});
    // For a started host meant to die on its own (a kill point inside a command): the same
    // answer as run_until_end.
    int wait_end();

    HostAnswer invoke(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object());
    int port() const { return port_; }
    static constexpr const char* kToken = "testhost";

    TestFolder root;

private:
    std::vector<std::string> child_environment(const std::vector<std::string>& extra) const;
    std::string read_line();
    void launch(const HostOptions& options);

    pid_t pid_ = -1;
    int stdout_ = -1;
    int port_ = 0;
};

} // namespace brindlet::testing
