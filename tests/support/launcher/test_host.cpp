/*
 * Runs the host as a child process with an environment of its own and talks to it over a pipe and
 * HTTP. launch forks the child and keeps the read end of its standard output; start reads the
 * ready line from there and learns the port that invoke needs. The waiting methods poll for the
 * child's end and finish through stop, which ends a child still running and closes the pipe.
 */
#include "support/launcher/test_host.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brindlet::testing {

namespace fs = std::filesystem;

namespace {

// "NAME=" of a "NAME=value" entry.
std::string_view name_of(std::string_view entry) {
    // The "=" stays in the name so that a prefix match on "HOME=" leaves "HOMEPAGE=x" alone. An
    // entry without one is its own name.
    const auto eq = entry.find('=');
    return eq == std::string_view::npos ? entry : entry.substr(0, eq + 1);
}

} // namespace

TestHost::TestHost() {
    for (const char* name : {"data", "home", "config", "run"})
        fs::create_directories(root / name);
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
}

TestHost::~TestHost() {
    stop();
}

void TestHost::start(const HostOptions& options) {
    launch(options);
    // A failed ASSERT in launch returns from launch only, so start has to notice for itself that
    // there is no pipe to read.
    if (stdout_ < 0)
        return;
    const std::string line = read_line();
    ASSERT_EQ(std::sscanf(line.c_str(), "ready http://127.0.0.1:%d/", &port_), 1)
        << "host said: " << line;
    ASSERT_NE(line.find("?token=" + std::string(kToken)), std::string::npos) << line;
}

int TestHost::run_until_end(const HostOptions& options) {
    launch(options);
    return wait_end();
}

int TestHost::wait_end() {
    int status = 0;
    // 3000 rounds of 10 ms make the 30 s limit; WNOHANG keeps each look from blocking.
    for (int i = 0; i < 3000 && pid_ > 0; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped and its pid may be reused, so it is forgotten before stop, which
            // then only closes the pipe and signals nobody.
            pid_ = -1;
            stop();
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return -1;
}

// Call it only when no host is running: pid_ and stdout_ are overwritten. The argument and
// environment arrays are built before the fork, so the child only has to call dup2, execve and
// _exit.
void TestHost::launch(const HostOptions& options) {
    std::vector<std::string> env = child_environment(options.env);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{TESTHOST_PATH, "--data-dir", data().string(), "--token", kToken};
    args.insert(args.end(), options.flags.begin(), options.flags.end());
    // The pointers lead into args, so they are taken after its last insertion, which could have
    // moved the strings.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps both pipe ends out of the new program; the copy dup2 makes on standard
    // output does not inherit the flag.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. _exit skips the exit handlers and buffers copied from
        // the test process.
        _exit(127);
    }
    // With the parent's write end closed, reading meets the end of the pipe once the host has
    // gone.
    close(out[1]);
    stdout_ = out[0];
}

void TestHost::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (stdout_ >= 0) {
        close(stdout_);
        stdout_ = -1;
    }
}

// The line is read first because stop closes the pipe. A host ended by a signal gives -1, as one
// that had to be stopped does.
std::pair<std::string, int> TestHost::wait_exit() {
    std::string line = read_line();
    int status = 0;
    for (int i = 0; i < 3000 && pid_ > 0; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            stop();
            return {line, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return {line, -1};
}

HostAnswer TestHost::invoke(const std::string& command, const nlohmann::json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    auto res = client.Post("/invoke/" + command, httplib::Headers{{"X-Token", kToken}}, args.dump(),
                           "application/json");
    if (!res) {
        ADD_FAILURE() << command << ": " << httplib::to_string(res.error());
        // Without an HTTP answer the test is marked failed and the status stays 0, which no real
        // reply has.
        return {};
    }
    return {res->status, res->body};
}

std::vector<std::string> TestHost::child_environment(const std::vector<std::string>& extra) const {
    // No bus: the Secret Service cannot be reached, so the key file is the only key source.
    std::vector<std::string> replaced{
        "HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
        "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="};
    // Names given in extra are dropped from the inherited environment too, so that LANG=C there
    // does not end up beside an older LANG.
    for (const auto& entry : extra)
        replaced.emplace_back(name_of(entry));
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        bool keep = true;
        for (const auto& name : replaced)
            keep = keep && !text.starts_with(name);
        if (keep)
            env.emplace_back(text);
    }
    const std::pair<const char*, const char*> folders[] = {{"HOME=", "home"},
                                                           {"XDG_CONFIG_HOME=", "config"},
                                                           {"XDG_DATA_HOME=", "home"},
                                                           {"XDG_STATE_HOME=", "home"},
                                                           {"XDG_RUNTIME_DIR=", "run"}};
    for (const auto& [name, folder] : folders) {
        bool overridden = false;
        for (const auto& entry : extra)
            overridden = overridden || name_of(entry) == name;
        if (!overridden)
            env.push_back(name + (root / folder).string());
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string TestHost::read_line() {
    std::string line;
    char c = 0;
    pollfd ready{stdout_, POLLIN, 0};
    // Reading one byte at a time leaves what follows the newline in the pipe for the next call.
    // The 30 s apply to each byte, not to the whole line; a timeout or the end of the pipe returns
    // what came so far.
    while (poll(&ready, 1, 30'000) == 1 && read(stdout_, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace brindlet::testing
