#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace brindlet::platform {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    ~Pipe() {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int end) {
        if (fd[end] >= 0)
            ::close(fd[end]);
        fd[end] = -1;
    }
};

std::vector<std::string> merged_env(const ProcessSpec& spec) {
    std::map<std::string, std::string> values;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string_view::npos)
            values[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    for (const auto& [key, value] : spec.env)
        values[key] = value;
    std::vector<std::string> out;
    for (const auto& [key, value] : values)
        out.push_back(key + "=" + value);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

Result<pid_t> spawn(const std::vector<std::string>& argv_in, std::vector<std::string> env,
                    const std::optional<std::filesystem::path>& cwd,
                    posix_spawn_file_actions_t* actions) {
    if (argv_in.empty())
        return fail("no program given");
    std::vector<std::string> argv = argv_in;
    auto args = pointers(argv);
    auto envp = pointers(env);
    if (cwd)
        posix_spawn_file_actions_addchdir_np(actions, cwd->c_str());
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, args.data(), envp.data());
    if (rc != 0)
        return fail(fmt::format("{}: {}", argv[0], std::strerror(rc)));
    return pid;
}

int wait_exit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

Result<ProcessResult> run_process(const ProcessSpec& spec) {
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return fail(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
    auto pid = spawn(spec.argv, merged_env(spec), spec.cwd, &actions);
    posix_spawn_file_actions_destroy(&actions);
    BRINDLET_TRY(pid);
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    std::string_view input = spec.stdin_text ? std::string_view(*spec.stdin_text) : "";
    if (input.empty())
        in.close_end(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + spec.limit;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(*pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        int n = ::poll(fds, 3, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                (i == 0 ? out : err).close_end(0);
        }
        if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t sent = ::write(in.fd[1], input.data(), input.size());
            if (sent > 0)
                input.remove_prefix(static_cast<std::size_t>(sent));
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                input = {};
            if (input.empty())
                in.close_end(1);
        }
    }
    in.close_end(1);
    result.exit_code = wait_exit(*pid);
    return result;
}

Status spawn_detached(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    auto pid = spawn(argv, std::move(env), std::nullopt, &actions);
    posix_spawn_file_actions_destroy(&actions);
    BRINDLET_TRY(pid);
    // Reaped on a thread of its own so it leaves no zombie.
    try {
        std::thread([p = *pid] { wait_exit(p); }).detach();
    } catch (const std::system_error&) {
        wait_exit(*pid);
    }
    return {};
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace brindlet::platform
