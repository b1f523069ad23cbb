// Start-up chores around the data folder and the scratch folders.
#pragma once

#include "platform/app_handle.h"
#include "util/result.h"

#include <filesystem>

namespace brindlet::app {

// Repairs a launch entry of older versions under $HOME/Library/LaunchAgents; such entries
// exist only where those versions ran, so on most machines this finds nothing.
void remove_legacy_launch_agents(platform::AppHandle& app);

// Renames each scratch folder present to a ".old-<pid>" sibling, so a paste made while the
// clean-up runs lands in a fresh folder. Quick; run before cleanup_temp_folders.
void retire_scratch_folders();

// Removes the retired folders and older leftovers (and, when retire_scratch_folders did not
// run first, the scratch folders themselves). Runs on a detached thread; failures ignored.
void cleanup_temp_folders();

// Copies the first legacy data folder ("lt.tallory.brindlet", then "lt.quenby.vorlenai")
// into a target folder that does not exist yet, through a ".kopijuojama" sibling.
void migrate_legacy_data_folder(const std::filesystem::path& target);

// Creates target and copies source into it, symbolic links skipped; the first error wins.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

} // namespace brindlet::app
