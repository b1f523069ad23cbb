/*
 * Starts child processes, either to collect their output within a time limit or to let them run on
 * their own. Both run_process and spawn_detached go through spawn, which checks the argument sizes
 * and puts the child in a process group of its own. Child owns the process: unless release is
 * called, its destructor kills the whole group and reaps it. run_process feeds stdin and drains
 * stdout and stderr in one poll loop, then takes the exit code from Child::wait.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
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
    // O_CLOEXEC keeps these ends out of programs started meanwhile by other threads. The child
    // still gets its three, because dup2 clears the flag on the copy.
    bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int end) {
        if (fd[end] >= 0)
            ::close(fd[end]);
        // The -1 makes a second close harmless and tells poll to skip the slot.
        fd[end] = -1;
    }
};

// The result points into the given strings, so they must outlive it and stay unchanged until the
// spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// What the kernel counts against ARG_MAX: each string with its NUL and its pointer.
std::size_t arg_bytes(const std::vector<std::string>& texts) {
    // With 8-byte pointers, "ls" counts as 2 + 1 + 8 = 11 bytes.
    std::size_t total = 0;
    for (const auto& t : texts)
        total += t.size() + 1 + sizeof(char*);
    return total;
}

bool fits(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const auto too_long = [](const std::string& t) {
        return t.size() + 1 > kMaxArgBytes;
    };
    if (std::any_of(argv.begin(), argv.end(), too_long) ||
        std::any_of(env.begin(), env.end(), too_long))
        return false;
    // A result of zero or less gives no usable limit, so just the per-string check applies then.
    const long limit = ::sysconf(_SC_ARG_MAX);
    return limit <= 0 || arg_bytes(argv) + arg_bytes(env) < static_cast<std::size_t>(limit);
}

// Exited but not reaped: the pid, and so the group id, cannot be reused yet.
void wait_exited(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
}

int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives 3; an end by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pairs init and destroy of the two spawn objects. Copying is off because a copy would destroy
// them twice.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnActions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnActions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
};

void prepare(SpawnActions& sa, const SpawnSpec& spec) {
    static const char* const kNull = "/dev/null";
    for (int target = 0; target < 3; ++target) {
        if (spec.stdio[target] >= 0)
            posix_spawn_file_actions_adddup2(&sa.actions, spec.stdio[target], target);
        else
            posix_spawn_file_actions_addopen(&sa.actions, target, kNull,
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // File actions run in the order they were added. This one must follow the dup2 calls, since it
    // closes the descriptors they copy from.
    posix_spawn_file_actions_addclosefrom_np(&sa.actions, 3);
    if (spec.cwd)
        posix_spawn_file_actions_addchdir_np(&sa.actions, spec.cwd->c_str());
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so ignore_sigpipe would otherwise reach the
    // child. The blocked-signal mask is inherited too and is emptied for the same reason.
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    // Zero makes the child the leader of a new group whose id is its own pid, which is what
    // kill_group relies on.
    posix_spawnattr_setpgroup(&sa.attr, 0);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                           POSIX_SPAWN_SETSIGMASK);
}

} // namespace

Child::Child(Child&& other) noexcept : pid_(other.pid_), pidfd_(other.pidfd_) {
    // The source is emptied so that its destructor does not kill the process that has just moved.
    other.pid_ = -1;
    other.pidfd_ = -1;
}

Child::~Child() {
    if (pid_ > 0) {
        kill_group();
        wait();
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

void Child::kill_group() const {
    // The minus sign addresses the group. Without the check, a pid_ of -1 would turn into process
    // 1, and 0 into our own group.
    if (pid_ > 0)
        ::kill(-pid_, SIGKILL);
}

int Child::wait() {
    if (pid_ <= 0)
        return -1;
    // The order matters: wait for the exit, kill what is left of the group while its id is still
    // reserved, then reap. A second call finds pid_ at -1 and returns -1.
    wait_exited(pid_);
    kill_group();
    const int code = reap(pid_);
    pid_ = -1;
    return code;
}

pid_t Child::release() {
    const pid_t pid = pid_;
    pid_ = -1;
    return pid;
}

std::vector<std::string>
merged_env(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::map<std::string, std::string> values;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // Splits at the first equals sign, so A=b=c gives the key A and the value b=c.
        auto eq = entry.find('=');
        if (eq != std::string_view::npos)
            values[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    // Changes win over inherited values, and the last one wins for a repeated key. An empty value
    // leaves KEY= in place; it does not remove the variable.
    for (const auto& [key, value] : changes)
        values[key] = value;
    std::vector<std::string> out;
    for (const auto& [key, value] : values)
        out.push_back(key + "=" + value);
    return out;
}

Result<Child> spawn(SpawnSpec spec) {
    if (spec.argv.empty())
        return fail("no program given");
    // A C string ends at its first NUL, so one inside an argument would cut off the rest of it.
    for (auto& arg : spec.argv)
        std::erase(arg, '\0');
    // Too large a command is refused before the spawn, with E2BIG as the error code.
    if (!fits(spec.argv, spec.env))
        return fail(fmt::format("{}: {}", spec.argv[0], std::strerror(E2BIG)), ErrorKind::other,
                    E2BIG);
    SpawnActions sa;
    prepare(sa, spec);
    auto args = pointers(spec.argv);
    auto envp = pointers(spec.env);
    pid_t pid = -1;
    int rc =
        ::posix_spawnp(&pid, spec.argv[0].c_str(), &sa.actions, &sa.attr, args.data(), envp.data());
    if (rc != 0)
        return fail(fmt::format("{}: {}", spec.argv[0], std::strerror(rc)), ErrorKind::other, rc);
    // Failure here is not an error: the child keeps -1, and run_process then relies on the pipes
    // reaching their end.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0)
        ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return Child(pid, pidfd < 0 ? -1 : pidfd);
}

Result<ProcessResult> run_process(const ProcessSpec& spec) {
    // A child that exits before reading its input must fail the write, not end this process.
    ignore_sigpipe();
    Pipe in, out, err;
    if (!in.open() || !out.open() || !err.open())
        return fail(std::strerror(errno));
    SpawnSpec start{spec.argv, merged_env(spec.env), spec.cwd, {in.fd[0], out.fd[1], err.fd[1]}};
    BRINDLET_TRY_ASSIGN(Child child, spawn(std::move(start)));
    // Our copies of the child's ends must go. While we held a write end, the matching read would
    // not reach its end.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);

    std::string_view input = spec.stdin_text ? std::string_view(*spec.stdin_text) : "";
    // Without input the child sees the end of stdin at once. Otherwise writes must not block: a
    // child stuck on a full output pipe would wait for us while we waited for it.
    if (input.empty())
        in.close_end(1);
    else
        ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    int exit_fd = child.pidfd();
    const auto deadline = std::chrono::steady_clock::now() + spec.limit;
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        // Worked out anew in each round, so interruptions and steady output do not extend the
        // limit. Less than a millisecond left rounds to 0 and counts as timed out.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            child.kill_group();
            break;
        }
        // poll skips negative descriptors and clears their revents, so closed streams can keep
        // their slots.
        pollfd fds[4] = {{out.fd[0], POLLIN, 0},
                         {err.fd[0], POLLIN, 0},
                         {in.fd[1], POLLOUT, 0},
                         {exit_fd, POLLIN, 0}};
        int n = ::poll(fds, 4, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers are gone may report just POLLHUP; the read then returns 0 and
            // closes our end.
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
            // A pipe may take part of the text: if 65,536 of 100,000 bytes go in, 34,464 wait for
            // the next round.
            if (sent > 0)
                input.remove_prefix(static_cast<std::size_t>(sent));
            // The child no longer reads, so the rest is dropped. That is not a failure of the run,
            // and output is still collected.
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                input = {};
            if (input.empty())
                in.close_end(1);
        }
        // The child is gone: whatever it left behind holding our pipes goes with it, and
        // the pipes then reach their end.
        if (fds[3].fd >= 0 && (fds[3].revents & POLLIN)) {
            child.kill_group();
            in.close_end(1);
            // The pidfd stays readable after the exit, so polling it again would make the loop
            // spin.
            exit_fd = -1;
        }
    }
    // A child still waiting for the end of its input must see it before we wait for the child.
    in.close_end(1);
    result.exit_code = child.wait();
    return result;
}

Status spawn_detached(const std::vector<std::string>& argv) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    BRINDLET_TRY_ASSIGN(Child child, spawn({argv, std::move(env), std::nullopt, {-1, -1, -1}}));
    // Reaped on a thread of its own so it leaves no zombie; its group is left to run.
    const pid_t pid = child.release();
    // The pid was released first, so the end of child does not kill the program. If no thread can
    // be started, the reaping happens here and the call lasts until the program exits.
    try {
        std::thread([pid] { reap(pid); }).detach();
    } catch (const std::system_error&) {
        reap(pid);
    }
    return {};
}

void ignore_sigpipe() {
    static std::once_flag once;
    // The setting holds for the whole process. Later calls do nothing, so they do not undo a
    // handler installed since.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace brindlet::platform
