/*
 * Derives the per-user folders from environment variables and falls back to places under the home
 * folder. The variables pass through absolute_env, and XdgPaths adds the application identifier to
 * the data and state roots, while the temporary folder stays without it.
 */
#include "platform/paths.h"

#include <cstdlib>

namespace brindlet::platform {
namespace {

// Unset, empty and relative values all come back as an empty path, which callers take as missing.
std::filesystem::path absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return {};
    std::filesystem::path p(value);
    return p.is_absolute() ? p : std::filesystem::path();
}

} // namespace

std::filesystem::path temp_dir() {
    auto tmp = absolute_env("TMPDIR");
    return tmp.empty() ? std::filesystem::path("/tmp") : tmp;
}

Result<UserFolders> user_folders() {
    auto home = absolute_env("HOME");
    auto data = absolute_env("XDG_DATA_HOME");
    auto state = absolute_env("XDG_STATE_HOME");
    auto config = absolute_env("XDG_CONFIG_HOME");
    // HOME matters only when one of the three is missing.
    if ((data.empty() || state.empty() || config.empty()) && home.empty())
        return fail("HOME is not set");
    if (data.empty())
        data = home / ".local" / "share";
    if (state.empty())
        state = home / ".local" / "state";
    if (config.empty())
        config = home / ".config";
    return UserFolders{data, state, config, temp_dir()};
}

Result<std::filesystem::path> XdgPaths::app_data_dir() {
    BRINDLET_TRY_ASSIGN(auto folders, user_folders());
    return folders.data_home / app_id_;
}

Result<std::filesystem::path> XdgPaths::app_local_data_dir() {
    BRINDLET_TRY_ASSIGN(auto folders, user_folders());
    return folders.state_home / app_id_;
}

Result<std::filesystem::path> XdgPaths::temp_dir() {
    // Unqualified, the name would find this method and recurse.
    return platform::temp_dir();
}

} // namespace brindlet::platform
