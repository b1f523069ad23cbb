// The check every user-named local file passes before the program reads or opens it, and the
// readers that hold the file to what was checked.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::attachments {

inline constexpr const char* kRefusedText = "Šio failo pridėti negalima";

// The canonical path and the file it named when it was checked.
struct GuardedPath {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Accepts a regular file the program wrote (scratch folders, the outbox) or one the user picked
// in a host dialog, outside the data and key folders and the sensitive places. Errors:
// "Failas nerastas: {}", "Tai ne failas", "Šio failo pridėti negalima".
Result<GuardedPath> attach_path_guard(state::AppState& state, std::string_view path);

// The whole file, opened without following a link and only while it is still the checked
// file. Error: "Nepavyko perskaityti {}: {}" with the path and the system's text, or the
// refusal text for a swapped file.
Result<std::string> read_guarded(const GuardedPath& file);
// Its size under the same checks.
Result<std::uintmax_t> guarded_size(const GuardedPath& file);

// Whether a canonical path lies in a refused place (the data and key folders, a sensitive
// part, a system beginning); the save target's folder is held to the same places.
bool refused_place(state::AppState& state, const std::filesystem::path& canonical);

// The outbox of scheduled and delayed sends: <data folder>/outbox.
std::filesystem::path outbox_root(const state::AppState& state);

} // namespace brindlet::cmd::attachments
