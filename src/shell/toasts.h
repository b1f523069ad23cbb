// Desktop notifications of the core, the tray's unread icon and the notification
// settings page.
#pragma once

#include "platform/app_handle.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::shell {

Status show_toast(platform::AppHandle& app, std::string_view title, std::string_view text);

// With a thread: buttons "open" and "reply"; a click opens the thread in "main" through
// "notification-open" {"thread", "reply"}. Failures are dropped.
void toast_activation(platform::AppHandle& app, std::string title, std::string text,
                      std::optional<std::string> thread_id, std::string open_label,
                      std::string reply_label);

// One button "act": copies the code, or opens the link when it begins with "https://".
void toast_action(platform::AppHandle& app, std::string title, std::string text, bool is_code,
                  std::string value, std::string label);

Status test_notification(platform::AppHandle& app, state::AppState& state);

// Both null removes the icon; a label wins over the count.
Status set_tray_unread(platform::AppHandle& app, std::optional<std::uint32_t> count,
                       std::optional<std::string> label);

// The settings program of the desktop named by XDG_CURRENT_DESKTOP.
Status open_notification_settings();

} // namespace brindlet::shell
