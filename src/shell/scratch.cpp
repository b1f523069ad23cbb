/*
 * Provides the per-user root for scratch files and clears out what earlier runs left there. The
 * root is checked on each request, and the named folders are created below it on demand. Clean-up
 * has two steps: a quick rename takes the old folders out of use, then a slower pass deletes them,
 * so new files can be written meanwhile.
 */
#include "shell/scratch.h"

#include "platform/config.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brindlet::shell {
namespace {

// lstat looks at the entry itself, so a symbolic link is refused even if it points to a private
// folder. Mode 0750 fails too, as 0750 & 077 is 050.
bool private_dir(const std::filesystem::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

Status ensure_private_dir(const std::filesystem::path& dir) {
    // An existing entry is no error yet; the check below decides whether it may be used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("{}: {}", dir.string(), std::strerror(errno)));
    if (!private_dir(dir))
        return fail(fmt::format("{}: not a private folder of this user", dir.string()));
    return {};
}

std::filesystem::path root_candidate() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && private_dir(runtime))
        return std::filesystem::path(runtime) / platform::kAppId;
    return platform::temp_dir() / fmt::format("{}-{}", platform::kAppId, ::getuid());
}

bool retired_name(std::string_view name) {
    for (auto folder : kScratchFolders) {
        // At least one character must follow ".old-": "brindlet-cli.old-42" matches,
        // "brindlet-cli.old-" does not.
        if (name.size() > folder.size() + 5 && name.substr(0, folder.size()) == folder &&
            name.substr(folder.size(), 5) == ".old-")
            return true;
    }
    return false;
}

} // namespace

Result<std::filesystem::path> scratch_root() {
    auto root = root_candidate();
    BRINDLET_TRY(ensure_private_dir(root));
    return root;
}

Result<std::filesystem::path> scratch_dir(std::string_view name) {
    BRINDLET_TRY_ASSIGN(auto root, scratch_root());
    auto dir = root / std::string(name);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return fail(fmt::format("{}: {}", dir.string(), ec.message()));
    return dir;
}

void retire_scratch_folders() {
    auto root = scratch_root();
    if (!root)
        return;
    for (auto name : kScratchFolders) {
        std::error_code ec;
        const std::filesystem::path folder = *root / std::string(name);
        // symlink_status does not follow links, so only real folders are renamed; a missing one is
        // skipped.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec)))
            std::filesystem::rename(folder, *root / fmt::format("{}.old-{}", name, ::getpid()), ec);
    }
}

void cleanup_temp_folders() {
    auto root = scratch_root();
    if (!root)
        return;
    std::error_code ec;
    // Paths are collected first, so nothing is deleted from the root while it is being iterated.
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(*root, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (retired_name(it->path().filename().string()))
            doomed.push_back(it->path());
    }
    // With retired folders present the live ones are left alone, since they may already hold new
    // files.
    if (doomed.empty()) {
        for (auto name : kScratchFolders)
            doomed.push_back(*root / std::string(name));
    }
    for (const auto& path : doomed) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace brindlet::shell
