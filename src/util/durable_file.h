// Replacing a small file so that a crash or a power loss leaves either the old file or the
// whole new one: write a sibling, sync it, check its close, rename it over the file, sync the
// folder.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brindlet::durable {

// Writes `content` to `tmp` (created with `mode`, never through a symbolic link), syncs and
// closes it. On failure the error is the OS text and a file this call made is removed again.
Status write_synced(const std::filesystem::path& tmp, std::string_view content, mode_t mode);

// Renames `tmp` over `path`, then syncs the folder so the rename survives a power loss. Fails
// only when the rename does; the error is the OS text.
Status rename_synced(const std::filesystem::path& tmp, const std::filesystem::path& path);

// The same, but only while nothing is at `path` yet: an existing file is never replaced (the
// error is then the OS text for EEXIST).
Status rename_new_synced(const std::filesystem::path& tmp, const std::filesystem::path& path);

// The whole file's bytes; nothing when it cannot be opened or read to its end.
std::optional<std::string> read_whole(const std::filesystem::path& path);

} // namespace brindlet::durable
