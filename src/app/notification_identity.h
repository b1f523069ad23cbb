// The identity under which desktop notifications are shown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::app {

// The notification icon's path in the local data folder, named by the desktop entry and the
// notifications alike.
std::filesystem::path notification_icon_path(const std::filesystem::path& local_data_dir);

// Writes the notification icon into the local data folder, afresh at each start, on a
// detached thread; a failure is logged. The desktop-file id "brindlet" carries the rest.
void register_notification_identity(std::string_view app_id,
                                    std::optional<std::filesystem::path> local_data_dir);

// Looks up the notification application id once, so the first notification need not wait;
// on Linux it is the desktop-file id itself, so there is nothing to look up.
void resolve_notification_app_id();

// The icon's PNG bytes: a white envelope on a blue rounded square, 64 pixels wide.
std::string notification_icon_png();

} // namespace brindlet::app
