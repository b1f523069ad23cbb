// Small POSIX file helpers shared by the key file and the secrets file.
#pragma once

#include "util/result.h"

#include <string>
#include <string_view>
#include <unistd.h>

namespace brindlet::secrets {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string os_error_text(int err);

// Reads until end of file, at most `limit` bytes.
Result<std::string> read_all(int fd, std::size_t limit);
Status write_all(int fd, std::string_view bytes);

} // namespace brindlet::secrets
