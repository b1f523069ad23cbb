/*
 * Launches programs with fork and exec, and finds or probes the loopback ports they use.
 * Long-lived servers and run-to-completion commands share one internal start(), which reports a
 * failed exec as an error instead of a child that dies early. A ChildProcess owns its pid until
 * the child is reaped, and -1 marks one that owns nothing. Descriptors are opened close-on-exec,
 * so a child inherits just the three standard streams from here.
 */
#include "mail/process.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace brindlet::test_mail {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The pointers lead into the given strings, so that vector must outlive the result and stay
// unchanged. The closing null is the end mark execve needs.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& arg : argv)
        out.push_back(const_cast<char*>(arg.c_str()));
    out.push_back(nullptr);
    return out;
}

// The servers keep the real time when a test sets the program's clock with libfaketime, as a real
// server's clock is its own; the preload also stalls Dovecot's waits now and then.
std::vector<std::string> server_environment() {
    const char* preload = std::getenv("LD_PRELOAD");
    // LD_PRELOAD is dropped only when it names faketime; any other preload reaches the servers
    // unchanged.
    const bool faked = preload != nullptr && std::strstr(preload, "faketime") != nullptr;
    std::vector<std::string> out;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // "FAKETIME" has no equals sign on purpose: it matches FAKETIME= and also longer names
        // such as FAKETIME_NO_CACHE=.
        if (faked && (text.starts_with("LD_PRELOAD=") || text.starts_with("FAKETIME") ||
                      text.starts_with("FAKE_UTIME=")))
            continue;
        out.emplace_back(text);
    }
    return out;
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int in, int out, int err,
                             pid_t parent, int report) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no death signal would come. A
    // changed parent pid shows that, so the child leaves at once.
    if (getppid() != parent)
        _exit(127);
    // A blocked or ignored signal survives exec; the servers need SIGTERM and SIGPIPE back.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // The copies dup2 makes do not carry close-on-exec, so they survive execve while the originals
    // close.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(argv[0], argv, envp);
    // Reached only when execve failed. The errno value goes through the pipe for start() to turn
    // into text.
    int code = errno;
    (void)!write(report, &code, sizeof code);
    _exit(127);
}

// Starts argv with the given descriptors; the child's pid, or why exec failed.
Result<pid_t> start(const std::vector<std::string>& argv, int in, int out, int err) {
    // Both arrays are built before the fork because the child may not allocate memory. The
    // environment strings need a named variable, as envp points into them.
    std::vector<char*> args = c_argv(argv);
    const std::vector<std::string> environment = server_environment();
    std::vector<char*> envp = c_argv(environment);
    int report[2];
    // Close-on-exec makes this pipe the success signal: a working execve closes the child's write
    // end, and the read below returns 0 bytes.
    if (pipe2(report, O_CLOEXEC) != 0)
        return fail(fmt::format("pipe: {}", std::strerror(errno)));
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return fail(fmt::format("fork: {}", std::strerror(errno)));
    }
    if (pid == 0)
        exec_child(args.data(), envp.data(), in, out, err, parent, report[1]);
    // The parent's write end must close before the read; otherwise the read would never see the
    // end of the pipe after a successful exec.
    close(report[1]);
    int code = 0;
    ssize_t got = read(report[0], &code, sizeof code);
    close(report[0]);
    // A full int means that exec failed, for example with ENOENT. The child is exiting, so it is
    // reaped here and leaves no zombie.
    if (got == sizeof code) {
        waitpid(pid, nullptr, 0);
        return fail(fmt::format("{}: {}", argv[0], std::strerror(code)));
    }
    return pid;
}

int open_for_output(const std::filesystem::path& path) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

} // namespace

Result<std::unique_ptr<TestFolder>> private_folder() {
    try { // temp_directory_path() throws when $TMPDIR is no folder
        auto folder = std::make_unique<TestFolder>();
        if (!folder->path().empty())
            return folder;
        return fail(fmt::format("cannot make a temporary folder: {}", std::strerror(errno)));
    } catch (const std::filesystem::filesystem_error& error) {
        return fail(fmt::format("cannot make a temporary folder: {}", error.what()));
    }
}

Result<int> free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(fmt::format("socket: {}", std::strerror(errno)));
    // Port 0 asks the kernel to pick a free port; getsockname then reads which one it chose.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Saved before close, which may change errno.
    int code = errno;
    close(fd);
    if (!ok)
        return fail(fmt::format("bind: {}", std::strerror(code)));
    return static_cast<int>(ntohs(address.sin_port));
}

namespace {

// A listener answers the connect. With none, a connect from the same port number (the port is
// in the kernel's range for outgoing ones) joins itself and succeeds too: that one does not count.
bool someone_listens(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address = loopback(port);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (open && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        open = local.sin_port != address.sin_port;
    close(fd);
    return open;
}

} // namespace

bool port_open(int port, std::chrono::milliseconds patience) {
    auto deadline = std::chrono::steady_clock::now() + patience;
    // The test comes before the clock, so even zero patience makes one attempt.
    do {
        if (someone_listens(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                         const std::filesystem::path& output) {
    // The child reads end of file at once and cannot take input from the terminal.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int out = open_for_output(output);
    if (in < 0 || out < 0) {
        if (in >= 0)
            close(in);
        return fail(fmt::format("{}: {}", output.string(), std::strerror(errno)));
    }
    Result<pid_t> pid = start(argv, in, out, out);
    // The child has its own copies by now, so the parent's can go whether or not the start worked.
    close(in);
    close(out);
    if (!pid)
        return std::move(pid).take_error();
    return ChildProcess(*pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    // The swap hands the old child to `other`, whose destructor stops it. Assigning over a running
    // child therefore never loses its pid.
    std::swap(pid_, other.pid_);
    return *this;
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    // The guard matters: waitpid with -1 would reap any child of this process.
    if (pid_ <= 0)
        return false;
    // 0 means still running. Any other answer means the child was just reaped or is no longer
    // ours, so the pid is forgotten before the system can reuse it.
    if (waitpid(pid_, nullptr, WNOHANG) == 0)
        return true;
    pid_ = -1;
    return false;
}

void ChildProcess::stop() {
    if (!running())
        return;
    kill(pid_, SIGTERM);
    // 500 rounds of 10 ms give the child about five seconds to end by itself before SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Result<std::string> run_program(const std::vector<std::string>& argv, const std::string& input,
                                const std::filesystem::path& scratch) {
    // Numbers the runs, so calls in one program that share a scratch folder use different files.
    static std::atomic<int> runs{0};
    std::string stem = fmt::format("run-{}", ++runs);
    std::filesystem::path in_path = scratch / (stem + ".in");
    std::filesystem::path out_path = scratch / (stem + ".out");
    std::filesystem::path err_path = scratch / (stem + ".err");
    write_file(in_path, input);
    std::error_code ignored;
    // Output files are opened for appending, so a leftover with the same name would put old text
    // before the new.
    std::filesystem::remove(out_path, ignored);
    std::filesystem::remove(err_path, ignored);
    int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open_for_output(out_path);
    int err = open_for_output(err_path);
    Result<pid_t> pid =
        in >= 0 && out >= 0 && err >= 0
            ? start(argv, in, out, err)
            : Result<pid_t>(fail(fmt::format("{}: {}", scratch.string(), std::strerror(errno))));
    for (int fd : {in, out, err}) {
        if (fd >= 0)
            close(fd);
    }
    if (!pid)
        return std::move(pid).take_error();
    int status = 0;
    // Waits without a time limit. Output goes to files, so a child that writes a lot cannot block
    // on a full pipe meanwhile.
    waitpid(*pid, &status, 0);
    std::string output = read_file(out_path);
    std::string errors = read_file(err_path);
    std::filesystem::remove(in_path, ignored);
    std::filesystem::remove(out_path, ignored);
    std::filesystem::remove(err_path, ignored);
    // A program ended by a signal has no exit status and is reported as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(fmt::format("{} exited with {}: {}", argv[0],
                                WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors));
    return output;
}

std::string log_tail(const std::filesystem::path& path) {
    std::string text = read_file(path);
    std::size_t start = text.size();
    for (int lines = 0; lines < 12 && start > 0; ++lines) {
        std::size_t at = text.rfind('\n', start - 1);
        start = at == std::string::npos ? 0 : at;
    }
    return text.substr(start);
}

} // namespace brindlet::test_mail
