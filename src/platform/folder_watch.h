// Change notifications for the entries of one folder (not of its subfolders).
#pragma once

#include "util/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brindlet::platform {

class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Blocks until an entry is created, written, changed, removed or renamed and answers its
    // name; nothing once the watch has ended (the folder went away, or stop()).
    virtual std::optional<std::string> next() = 0;
    // Drops the changes already queued, without blocking.
    virtual void drain() = 0;
    // From any thread: next() answers nothing from now on.
    virtual void stop() = 0;
};

// Fails when the folder cannot be watched (it does not exist, or is not a folder).
Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path& folder);

} // namespace brindlet::platform
