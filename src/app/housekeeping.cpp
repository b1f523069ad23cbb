/*
 * Looks after the files the program keeps on disk: limits their permissions, replaces outdated
 * autostart entries and brings data over from folders with earlier names. Symbolic links are
 * neither followed into nor copied while a tree is walked. The permission and autostart steps
 * return nothing to the caller, and so does the migration, which leaves the old folder in place
 * and tries again on a later call if the target still does not exist.
 */
#include "app/housekeeping.h"

#include "log/log.h"
#include "util/durable_file.h"

#include <array>
#include <cstdlib>
#include <fmt/format.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brindlet::app {
namespace {

// Tried in this order; the first one copied and renamed successfully ends the search.
constexpr std::array<std::string_view, 2> kLegacyDataFolders{"lt.tallory.brindlet",
                                                             "lt.quenby.vorlenai"};

// Sets the mode when it differs; false when that fails.
bool set_mode(const fs::path& path, fs::perms mode) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    // Covers two cases with one return: an unreadable status gives false, and a mode that is
    // already right gives true without a write.
    if (ec || (st.permissions() & fs::perms::mask) == mode)
        return !ec;
    fs::permissions(path, mode, fs::perm_options::replace | fs::perm_options::nofollow, ec);
    return !ec;
}

} // namespace

void keep_private(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return;
    constexpr fs::perms kFolder = fs::perms::owner_all;
    constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
    // The folder gets its mode before it is opened, and each subfolder before the iterator steps
    // into it, so the owner can read them by then. Folders end at 0700 and files at 0600.
    std::size_t refused = set_mode(folder, kFolder) ? 0 : 1;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(st))
            refused += set_mode(it->path(), kFolder) ? 0 : 1;
        else if (fs::is_regular_file(st))
            refused += set_mode(it->path(), kFile) ? 0 : 1;
    }
    // One warning for the whole tree, with the number of refused entries and, if the walk broke
    // off, the reason.
    if (ec || refused > 0)
        applog::log_line("WARN",
                         fmt::format("{}: teisių nepavyko apriboti ({} įrašų{}{})", folder.string(),
                                     refused, ec ? "; " : "", ec ? ec.message() : ""));
}

void remove_legacy_launch_agents(platform::AppHandle& app) {
    const char* home = std::getenv("HOME");
    if (!home)
        return;
    const fs::path folder = fs::path(home) / "Library/LaunchAgents";
    const fs::path legacy = folder / "Quendrel.plist";
    std::error_code ec;
    const bool had_legacy = fs::exists(legacy, ec);
    if (had_legacy)
        fs::remove(legacy, ec);
    auto current = durable::read_whole(folder / "Brindlet.plist");
    // Autostart is written again in two cases: an old entry was found, or the current entry does
    // not mention the program's present path. With neither entry there, autostart was off and
    // stays off.
    if (!had_legacy && (!current || current->find("/MacOS/Brindlet") != std::string::npos))
        return;
    if (app.autostart)
        (void)app.autostart->enable();
}

// Existing files in the target are overwritten. A file that cannot be copied ends the work at once
// and leaves what was copied so far, so the caller has to clear the target.
Status copy_dir_recursive(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec)
        return fail(fmt::format("{}: {}", target.string(), ec.message()));
    fs::directory_iterator it(source, ec);
    if (ec)
        return fail(fmt::format("{}: {}", source.string(), ec.message()));
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return fail(fmt::format("{}: {}", source.string(), ec.message()));
        const auto status = it->symlink_status(ec);
        if (ec)
            return fail(fmt::format("{}: {}", it->path().string(), ec.message()));
        const fs::path to = target / it->path().filename();
        if (fs::is_symlink(status))
            continue;
        if (fs::is_directory(status)) {
            BRINDLET_TRY(copy_dir_recursive(it->path(), to));
        } else {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
            if (ec)
                return fail(fmt::format("{}: {}", it->path().string(), ec.message()));
        }
    }
    return {};
}

void migrate_legacy_data_folder(const fs::path& target) {
    std::error_code ec;
    // Anything under the target's name counts, even a dangling link, because symlink_status does
    // not follow it; existing data is never replaced.
    if (fs::exists(fs::symlink_status(target, ec)))
        return;
    const fs::path parent = target.parent_path();
    const fs::path name = target.filename();
    // A path that ends in a slash has an empty filename, and the name is needed for the working
    // copy.
    if (parent.empty() || name.empty())
        return;
    for (auto legacy : kLegacyDataFolders) {
        const fs::path candidate = parent / std::string(legacy);
        if (!fs::is_directory(fs::symlink_status(candidate, ec)) || candidate == target)
            continue;
        // The copy grows under a sibling name, "data.kopijuojama" for a target "data", and takes
        // the target's name only by the rename. If the program stops midway, the target is still
        // missing and the next call starts over.
        fs::path copy = parent / fmt::format("{}.kopijuojama", name.string());
        std::error_code ignored;
        // Clears what an interrupted run left, so old files do not mix with the new copy.
        fs::remove_all(copy, ignored);
        if (copy_dir_recursive(candidate, copy)) {
            fs::rename(copy, target, ec);
            if (!ec)
                return;
        }
        // Reached when the copy or the rename failed; the next old folder then starts with a clean
        // name.
        fs::remove_all(copy, ignored);
    }
}

} // namespace brindlet::app
