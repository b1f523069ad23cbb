// The developer source folder that takes the release server's place on a
// developer machine, and its watcher.
#pragma once

#include "platform/app_handle.h"
#include "state/app_state.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brindlet::update {

// The developer source folder, when this machine has one; none is looked for yet.
std::optional<std::filesystem::path> find_update_source(state::AppState& state);

// Watches the source folder for a newer version; without a folder there is nothing to watch.
void watch_update_source(platform::AppHandle app, std::string version,
                         std::optional<std::filesystem::path> source_dir);

} // namespace brindlet::update
