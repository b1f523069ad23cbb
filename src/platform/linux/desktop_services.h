// Notifications (libnotify), the tray icon (AppIndicator) and the clipboard (GTK) of the
// Linux desktop. The tray and the clipboard are touched on the main thread only.
#pragma once

#include "platform/services.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brindlet::platform::linux_desktop {

// The icon start-up writes into the local data folder for notifications and the desktop entry.
inline constexpr std::string_view kNotificationIconFile = "notification-icon.png";

class LibnotifyNotifications final : public Notifications {
public:
    // `icon` is the notification icon's path (may be empty).
    explicit LibnotifyNotifications(std::filesystem::path icon);
    Status show(std::string_view title, std::string_view body) override;
    Status show_toast(const Toast& toast, ToastResponse on_response) override;

private:
    std::filesystem::path icon_;
};

// The body as libnotify should get it: escaped when the server renders markup.
std::string notification_body(std::string_view body, bool server_has_markup);

class IndicatorTray final : public Tray {
public:
    ~IndicatorTray() override;
    bool has_unread() override;
    Status set_unread(std::string_view title, std::string_view tooltip) override;
    void remove_unread() override;
    // Brings the main window forward when its one menu item is chosen.
    std::function<void()> on_activate;

private:
    void* indicator_ = nullptr; // AppIndicator*
    void* menu_ = nullptr;      // GtkWidget*
};

class DesktopClipboard final : public Clipboard {
public:
    void set_text(std::string_view text) override;
};

} // namespace brindlet::platform::linux_desktop
