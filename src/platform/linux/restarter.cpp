/*
 * Finds the running program's path and arguments through /proc and replaces the process image with
 * a new one by execv. A successful restart does not return and keeps the process id; a failed one
 * prints the reason and ends the process.
 */
#include "platform/linux/restarter.h"

#include "platform/linux/desktop_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brindlet::platform::linux_desktop {
namespace {

// Every descriptor from 3 up closes at the exec, whoever opened it without O_CLOEXEC.
void mark_close_on_exec() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        // The entries "." and ".." become 0 here and drop out with the standard streams.
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    ::closedir(dir);
}

} // namespace

Result<std::filesystem::path> executable_path() {
    // Resolved on the first call and kept, so later calls return the same result even if the file
    // has since moved.
    static const Result<std::filesystem::path> path = []() -> Result<std::filesystem::path> {
        BRINDLET_TRY_ASSIGN(std::filesystem::path exe, current_executable());
        std::error_code ec;
        auto real = std::filesystem::canonical(exe, ec);
        return ec ? exe : real;
    }();
    return path;
}

std::vector<std::string> current_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    // Empty arguments survive: "a", "", "b" come back as three. The first element is the program
    // name.
    for (std::string arg; std::getline(in, arg, '\0');)
        args.push_back(arg);
    return args;
}

void ExecRestarter::restart(const std::filesystem::path& path,
                            const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // exec discards unwritten stdio buffers, so they are flushed first.
    std::fflush(nullptr);
    mark_close_on_exec();
    ::execv(path.c_str(), args.data());
    std::fprintf(stderr, "restart failed: %s: %s\n", path.c_str(), std::strerror(errno));
    std::_Exit(127);
}

} // namespace brindlet::platform::linux_desktop
