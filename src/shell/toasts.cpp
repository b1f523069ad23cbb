/*
 * Shows desktop notifications and acts on their buttons, keeps the tray's unread mark current and
 * opens the desktop's notification settings. A click arrives later through a callback, which
 * therefore owns copies of the values it needs. Opening a thread focuses the main window and sends
 * it an event; the other actions go to the clipboard or the link opener. The notification service
 * and the tray may both be absent, and each function checks for the one it uses.
 */
#include "shell/toasts.h"

#include "platform/process.h"
#include "shell/localize.h"

#include <cstdlib>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::shell {
namespace {

void open_thread(platform::AppHandle& app, const std::string& thread_id, bool reply) {
    platform::focus_main_window(*app.windows);
    nlohmann::json payload{{"thread", thread_id}, {"reply", reply}};
    (void)app.windows->emit("notification-open", payload.dump(), "main");
}

// The variable holds names separated by colons. For "ubuntu:GNOME" the loop compares "ubuntu",
// cuts it with its colon and then matches "GNOME". Names must match whole and in case.
bool desktop_is(std::string_view desktops, std::string_view name) {
    while (!desktops.empty()) {
        auto colon = desktops.find(':');
        if (desktops.substr(0, colon) == name)
            return true;
        if (colon == std::string_view::npos)
            break;
        desktops.remove_prefix(colon + 1);
    }
    return false;
}

} // namespace

Status show_toast(platform::AppHandle& app, std::string_view title, std::string_view text) {
    if (!app.notifications)
        return fail("notifications are not available");
    return app.notifications->show(title, text);
}

void toast_activation(platform::AppHandle& app, std::string title, std::string text,
                      std::optional<std::string> thread_id, std::string open_label,
                      std::string reply_label) {
    if (!app.notifications)
        return;
    platform::Toast toast{std::move(title), std::move(text), {}};
    // Without a thread there is nothing to open, so the toast gets no buttons and no callback.
    if (!thread_id) {
        (void)app.notifications->show_toast(toast, nullptr);
        return;
    }
    toast.buttons = {{"open", open_label}, {"reply", reply_label}};
    // The callback can run after this function has returned, when the reference may be gone, so it
    // captures a copy of the handle.
    auto handle = app;
    (void)app.notifications->show_toast(
        toast, [handle, thread = *thread_id](std::optional<std::string> action) mutable {
            // "default" is handled like the open button. An empty action matches neither branch
            // and does nothing.
            if (action == "default" || action == "open")
                open_thread(handle, thread, false);
            else if (action == "reply")
                open_thread(handle, thread, true);
        });
}

void toast_action(platform::AppHandle& app, std::string title, std::string text, bool is_code,
                  std::string value, std::string label) {
    if (!app.notifications)
        return;
    platform::Toast toast{std::move(title), std::move(text), {{"act", std::move(label)}}};
    // Weak pointers keep a toast that stays on screen from prolonging the life of the clipboard or
    // opener; once they are gone, a click does nothing.
    std::weak_ptr<platform::Clipboard> clipboard = app.clipboard;
    std::weak_ptr<platform::Opener> opener = app.opener;
    (void)app.notifications->show_toast(
        toast,
        [clipboard, opener, is_code, value = std::move(value)](std::optional<std::string> action) {
            if (action != "act")
                return;
            if (is_code) {
                if (auto board = clipboard.lock())
                    board->set_text(value);
            } else if (value.rfind("https://", 0) == 0) {
                // The prefix was tested at position 0 and in lower case, so other values are
                // ignored.
                if (auto open = opener.lock())
                    (void)open->open_url(value);
            }
        });
}

Status test_notification(platform::AppHandle& app, state::AppState& state) {
    return show_toast(app, "Brindlet",
                      localize(state,
                               "Pranešimai veikia – taip atrodys pranešimas apie naują laišką.",
                               "Notifications work – this is how a new email will be announced."));
}

Status set_tray_unread(platform::AppHandle& app, std::optional<std::uint32_t> count,
                       std::optional<std::string> label) {
    // Removing the mark succeeds even without a tray, while setting one without a tray is an
    // error.
    if (!count && !label) {
        if (app.tray)
            app.tray->remove_unread();
        return {};
    }
    if (!app.tray)
        return fail("the tray is not available");
    std::string title;
    std::string tooltip;
    if (label) {
        title = *label;
        tooltip = fmt::format("Brindlet – Focus {}", *label);
    } else {
        // A count of 0 gives an empty title but the tooltip still ends in 0; 5 gives "5" in both.
        title = *count == 0 ? std::string() : std::to_string(*count);
        tooltip = fmt::format("Brindlet – {}", *count);
    }
    Status set = app.tray->set_unread(title, tooltip);
    // What counts is whether the tray shows the mark afterwards: an error from set_unread is
    // passed on only if it does not.
    return app.tray->has_unread() ? Status{} : set;
}

Status open_notification_settings() {
    // getenv returns null for an unset variable, which a string_view must not be built from. The
    // empty text matches no desktop and appears as "?" in the error.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view desktops = desktop ? desktop : "";
    if (desktop_is(desktops, "GNOME") || desktop_is(desktops, "Unity"))
        return platform::spawn_detached({"gnome-control-center", "notifications"});
    if (desktop_is(desktops, "KDE"))
        return platform::spawn_detached({"systemsettings", "kcm_notifications"});
    return fail(fmt::format("Šiame darbalaukyje ({}) pranešimų nustatymų atidaryti negalima",
                            desktops.empty() ? "?" : desktops));
}

} // namespace brindlet::shell
