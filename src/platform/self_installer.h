// Puts a verified release in place of the installed program.
#pragma once

#include "util/result.h"

#include <filesystem>

namespace brindlet::platform {

class SelfInstaller {
public:
    virtual ~SelfInstaller() = default;
    // Copies the whole file behind `verified_fd` (read from its start) over the installed
    // program. A failure leaves the installed file as it was and no temporary behind.
    virtual Status replace(int verified_fd) = 0;
};

// Replaces `target` atomically: a new file beside it (same folder, so the rename cannot
// cross file systems), synced, given the target's mode, renamed over it, the folder synced.
class FileInstaller final : public SelfInstaller {
public:
    explicit FileInstaller(std::filesystem::path target) : target_(std::move(target)) {}
    Status replace(int verified_fd) override;

private:
    std::filesystem::path target_;
};

} // namespace brindlet::platform
