// Start-up chores around the data folder.
#pragma once

#include "platform/app_handle.h"
#include "util/result.h"

#include <filesystem>

namespace brindlet::app {

// Repairs a launch entry of older versions under $HOME/Library/LaunchAgents; such entries
// exist only where those versions ran, so on most machines this finds nothing.
void remove_legacy_launch_agents(platform::AppHandle& app);

// Copies the first legacy data folder ("lt.tallory.brindlet", then "lt.quenby.vorlenai")
// into a target folder that does not exist yet, through a ".kopijuojama" sibling.
void migrate_legacy_data_folder(const std::filesystem::path& target);

// The program's own folder is private to the user: it and every folder in it 0700, every file
// 0600 (links are not followed). A folder that is not there is left alone; what cannot be
// changed is logged.
void keep_private(const std::filesystem::path& folder);

// Creates target and copies source into it, symbolic links skipped; the first error wins.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace brindlet::app
