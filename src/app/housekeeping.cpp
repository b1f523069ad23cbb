#include "app/housekeeping.h"

#include "util/durable_file.h"

#include <array>
#include <cstdlib>
#include <fmt/format.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brindlet::app {
namespace {

constexpr std::array<std::string_view, 2> kLegacyDataFolders{"lt.tallory.brindlet",
                                                             "lt.quenby.vorlenai"};

} // namespace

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
    if (!had_legacy && (!current || current->find("/MacOS/Brindlet") != std::string::npos))
        return;
    if (app.autostart)
        (void)app.autostart->enable();
}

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
    if (fs::exists(fs::symlink_status(target, ec)))
        return;
    const fs::path parent = target.parent_path();
    const fs::path name = target.filename();
    if (parent.empty() || name.empty())
        return;
    for (auto legacy : kLegacyDataFolders) {
        const fs::path candidate = parent / std::string(legacy);
        if (!fs::is_directory(fs::symlink_status(candidate, ec)) || candidate == target)
            continue;
        fs::path copy = parent / fmt::format("{}.kopijuojama", name.string());
        std::error_code ignored;
        fs::remove_all(copy, ignored);
        if (copy_dir_recursive(candidate, copy)) {
            fs::rename(copy, target, ec);
            if (!ec)
                return;
        }
        fs::remove_all(copy, ignored);
    }
}

} // namespace brindlet::app
