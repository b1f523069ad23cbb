// The desktop framework's services as the core calls them. Each has a Linux
// implementation and a fake under fake/ for tests.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::platform {

// A release the updater offers: its version and its notes (may be absent). The core reads
// only these two; the rest is the chosen package, for the updater's own install.
struct Release {
    std::string version;
    std::optional<std::string> notes;
    std::string url;
    std::string signature;
    std::uint64_t size = 0;
};

// Self-update from the signed release manifest of the configured endpoint.
class Updater {
public:
    virtual ~Updater() = default;
    // No update (empty), an update, or the failure text ("platforms" when the manifest
    // holds no package for this platform).
    virtual Result<std::optional<Release>> check() = 0;
    // Downloads, verifies the signature of and installs the release that check() returned.
    virtual Status download_and_install(const Release& release) = 0;
    [[noreturn]] virtual void restart() = 0;
};

// The launch entry that starts the program at sign-in with the arguments given
// when the service was added ("--hidden").
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Status enable() = 0;
    virtual Status disable() = 0;
};

// URLs of the configured schemes that reach the program.
class DeepLinks {
public:
    virtual ~DeepLinks() = default;
    // The payload is the JSON text of a list of URL texts ("deep-link://new-url").
    using Listener = std::function<void(const std::string& payload)>;
    virtual void on_open_url(Listener listener) = 0;
    // The links the program was started with.
    virtual Result<std::vector<std::string>> get_current() = 0;
    // A later launch's arguments (program path first); raises the listener when exactly one
    // argument follows the path and it is a URL of a configured scheme.
    virtual void handle_cli_args(const std::vector<std::string>& args) = 0;
};

// Replaces the running program with a fresh start of it, in place (same process id), so no
// second instance races the first for the single-instance socket.
class Restarter {
public:
    virtual ~Restarter() = default;
    // path: executable_path(); argv: the arguments, argv[0] included. Descriptors other than
    // 0 to 2 do not pass to the new program.
    [[noreturn]] virtual void restart(const std::filesystem::path& path,
                                      const std::vector<std::string>& argv) = 0;
};

// Hands URLs and files to the system's default programs.
class Opener {
public:
    virtual ~Opener() = default;
    virtual Status open_url(std::string_view url) = 0;
    virtual Status open_path(const std::filesystem::path& path) = 0;
    virtual Status reveal_item_in_dir(const std::filesystem::path& path) = 0;
};

// A notification with buttons. Action ids: "default" (a click on the body) and the
// buttons' own ("open", "reply", "act").
struct ToastButton {
    std::string action;
    std::string label;
};
struct Toast {
    std::string title;
    std::string body;
    std::vector<ToastButton> buttons;
};
// Called once on the main thread with the chosen action, or nothing when the notification
// was closed or could not report back.
using ToastResponse = std::function<void(std::optional<std::string> action)>;

// Plain desktop notifications.
class Notifications {
public:
    virtual ~Notifications() = default;
    virtual Status show(std::string_view title, std::string_view body) = 0;
    // Hosts without buttons show the plain form and never respond.
    virtual Status show_toast(const Toast& toast, ToastResponse /*on_response*/) {
        return show(toast.title, toast.body);
    }
};

// The tray icon "unread" with its title (the label next to it) and tooltip.
class Tray {
public:
    virtual ~Tray() = default;
    virtual bool has_unread() = 0;
    virtual Status set_unread(std::string_view title, std::string_view tooltip) = 0;
    virtual void remove_unread() = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void set_text(std::string_view text) = 0;
};

} // namespace brindlet::platform
