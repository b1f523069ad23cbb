// Start-up chores around the data folder.
#pragma once

#include "platform/app_handle.h"

#include <filesystem>

namespace brindlet::app {

// Repairs a launch entry left by older versions; there is none on Linux yet.
void remove_legacy_launch_agents(platform::AppHandle& app);

// Removes the scratch folders of the last run; runs on a detached thread. Nothing is
// removed yet.
void cleanup_temp_folders();

// Copies a legacy installation's data into a target folder that does not exist yet; no
// legacy installation is looked for yet.
void migrate_legacy_data_folder(const std::filesystem::path& target);

} // namespace brindlet::app
