/*
 * Swaps the installed program by writing a full copy under a random name beside it and renaming
 * that over the target. Each step in replace runs only while the earlier ones succeeded, so the
 * target's name changes last, and a failure once the copy exists removes it. Descriptor closes
 * whatever is still open on return.
 */
#include "platform/self_installer.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brindlet::platform {
namespace {

Error system_error(std::string_view what, int code) {
    return fail(fmt::format("{}: {}", what, std::strerror(code)));
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads at its own offset with pread, so the copy starts at byte 0 wherever the descriptor's file
// position was left, and does not move that position.
Status copy_all(int from, int to) {
    std::array<char, 1 << 16> buffer;
    off_t offset = 0;
    while (true) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return system_error("read", errno);
        if (got == 0)
            return {};
        // write may take less than asked: of 65536 bytes read, a first put of 40000 leaves 25536
        // for the next turn.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return system_error("write", errno);
            done += put;
        }
        offset += got;
    }
}

std::string temporary_name() {
    std::array<unsigned char, 8> bytes;
    randombytes_buf(bytes.data(), bytes.size());
    std::array<char, bytes.size() * 2 + 1> hex;
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(".brindlet-new-") + hex.data();
}

} // namespace

Status FileInstaller::replace(int verified_fd) {
    const std::filesystem::path folder = target_.parent_path();
    struct stat installed {};
    const mode_t mode =
        ::stat(target_.c_str(), &installed) == 0 ? (installed.st_mode & 07777) : 0755;
    const std::filesystem::path temporary = folder / temporary_name();
    Descriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return system_error("create", errno);
    Status written = copy_all(verified_fd, out.fd);
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (written && ::fsync(out.fd) != 0)
        written = system_error("fsync", errno);
    if (written && ::fchmod(out.fd, mode) != 0)
        written = system_error("chmod", errno);
    // exchange leaves -1 behind, so the destructor does not close the same number a second time.
    if (written && ::close(std::exchange(out.fd, -1)) != 0)
        written = system_error("close", errno);
    if (written && ::rename(temporary.c_str(), target_.c_str()) != 0)
        written = system_error("rename", errno);
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The rename is durable only once the folder's entry is.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

} // namespace brindlet::platform
