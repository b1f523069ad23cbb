/*
 * Wraps the plain read and write calls in loops, because one call may move fewer bytes than asked
 * or be interrupted by a signal. Other failures end the loop and return the system's error text.
 */
#include "secrets/posix_file.h"

#include <cerrno>
#include <system_error>

namespace brindlet::secrets {

std::string os_error_text(int err) {
    return std::generic_category().message(err);
}

Result<std::string> read_all(int fd, std::size_t limit) {
    std::string out;
    char buf[4096];
    while (out.size() < limit) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted call has written nothing, so the same bytes are tried again.
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        // After a partial write the rest remains: 4 of 10 bytes taken leaves 6 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace brindlet::secrets
