/*
 * Writes, renames and reads small files through POSIX calls. A caller first writes a temporary
 * file, then passes it to one of the two renames, which put it in place and sync the folder. The
 * temporary file must be on the same file system as the target, since a rename cannot cross file
 * systems.
 */
#include "util/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brindlet::durable {
namespace {

Error os_error(int err) {
    return fail(std::generic_category().message(err));
}

bool write_all(int fd, std::string_view bytes) {
    // A write may take only part of the bytes, so the loop drops what was taken and goes on with
    // the rest.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file is in place either way; a folder that cannot be synced only loses durability.
void sync_folder_of(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

} // namespace

Status write_synced(const std::filesystem::path& tmp, std::string_view content, mode_t mode) {
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return os_error(errno);
    // `open` reduces the mode by the umask and ignores it for an existing file; `fchmod` sets it
    // exactly.
    const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
    int err = written ? 0 : errno;
    // A close can be the first to report a lost write (NFS, a full quota).
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        return {};
    ::unlink(tmp.c_str());
    return os_error(err);
}

Status rename_synced(const std::filesystem::path& tmp, const std::filesystem::path& path) {
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return os_error(errno);
    sync_folder_of(path);
    return {};
}

Status rename_new_synced(const std::filesystem::path& tmp, const std::filesystem::path& path) {
    // The kernel checks and renames in one step, so no other process can create `path` in between.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return os_error(errno);
    sync_folder_of(path);
    return {};
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    // An empty file sets the fail bit on `text`, not on `in`, so it gives an empty string.
    text << in.rdbuf();
    return in.bad() ? std::nullopt : std::optional(std::move(text).str());
}

} // namespace brindlet::durable
