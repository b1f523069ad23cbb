// The program's scratch folders, under a root only this user can reach: another user
// of the shared temporary folder cannot pre-create or redirect them.
#pragma once

#include "util/result.h"

#include <array>
#include <filesystem>
#include <string_view>

namespace brindlet::shell {

inline constexpr std::array<std::string_view, 4> kScratchFolders{
    "brindlet-priedai", "brindlet-paste", "brindlet-juodrasciai", "brindlet-cli"};

// $XDG_RUNTIME_DIR/xq.brindlet.app when that folder is ours and 0700, else
// <temp>/xq.brindlet.app-<uid>; created 0700 and refused unless it is a real directory of
// this user without group or other permissions.
Result<std::filesystem::path> scratch_root();

// Renames each scratch folder present to a ".old-<pid>" sibling, so a paste made while the
// clean-up runs lands in a fresh folder. Quick; run before cleanup_temp_folders.
void retire_scratch_folders();

// Removes the retired folders and older leftovers (and, when retire_scratch_folders did not
// run first, the scratch folders themselves). Start-up runs it on a detached thread; failures
// are ignored.
void cleanup_temp_folders();

// scratch_root() / name, created.
Result<std::filesystem::path> scratch_dir(std::string_view name);

} // namespace brindlet::shell
