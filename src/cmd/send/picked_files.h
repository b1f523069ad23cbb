// What the host's file dialogs hand the page: every path the user picked is remembered, so
// the path guard and the save command accept it and nothing else a page names.
#pragma once

#include "platform/app_handle.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::send {

// purpose "read": the path with every link followed; "save": its folder canonical, its name
// as chosen. Stored in the main database; not a command. Error: the system's or the store's.
Status record_picked(state::AppState& state, std::string_view path, std::string_view purpose);

// The hosts' dialog handler: record_picked on the handle's state, a failure logged.
void record_dialog_pick(platform::AppHandle& app, const std::string& path,
                        std::string_view purpose);

} // namespace brindlet::cmd::send
