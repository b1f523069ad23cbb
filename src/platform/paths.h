// The program's folders: data (XDG data home), local data (XDG state home) and
// the temporary folder.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlet::platform {

class PathResolver {
public:
    virtual ~PathResolver() = default;
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    virtual Result<std::filesystem::path> app_local_data_dir() = 0;
    virtual Result<std::filesystem::path> temp_dir() = 0;
};

// The per-user roots every folder comes from, read from the environment on each call:
// $XDG_DATA_HOME (else ~/.local/share), $XDG_STATE_HOME (else ~/.local/state),
// $XDG_CONFIG_HOME (else ~/.config) and $TMPDIR (else /tmp). Relative XDG values are ignored, as
// the XDG rules say. Tests point them at a temporary folder through these variables.
struct UserFolders {
    std::filesystem::path data_home;
    std::filesystem::path state_home;
    std::filesystem::path config_home;
    std::filesystem::path temp;
};
Result<UserFolders> user_folders();

// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

// user_folders() joined with the application identifier.
class XdgPaths final : public PathResolver {
public:
    explicit XdgPaths(std::string app_id) : app_id_(std::move(app_id)) {}
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> app_local_data_dir() override;
    Result<std::filesystem::path> temp_dir() override;

private:
    std::string app_id_;
};

} // namespace brindlet::platform
