// The identity under which desktop notifications are shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace brindlet::app {

// Registers the program's notification identity (icon in the local data folder); works on a
// detached thread. The desktop entry's hint will carry it; nothing is registered yet.
void register_notification_identity(std::string_view app_id,
                                    std::optional<std::filesystem::path> local_data_dir);

// Looks up the notification application id once, so the first notification need not wait;
// on Linux it is the application id itself, so there is nothing to look up yet.
void resolve_notification_app_id();

} // namespace brindlet::app
