// The light or dark look of every window's frame and page. GTK holds it once per process, which
// suits a program whose windows all share one theme.
#pragma once

#include <gio/gio.h>
#include <optional>

namespace brindlet::host {

class DesktopTheme {
public:
    // Starts reading the desktop's choice from the settings portal and follows its changes.
    DesktopTheme();
    ~DesktopTheme();
    DesktopTheme(const DesktopTheme&) = delete;
    DesktopTheme& operator=(const DesktopTheme&) = delete;

    // A chosen look, or none to follow the desktop again.
    void choose(std::optional<bool> dark);

private:
    static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
    static void on_read(GObject* source, GAsyncResult* result, gpointer self);
    static void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant* parameters, gpointer self);
    void desktop_scheme(GVariant* value);
    void apply() const;

    std::optional<bool> chosen_;
    bool desktop_dark_ = false; // light when the portal or its setting is absent
    GCancellable* cancel_;
    GDBusConnection* bus_ = nullptr;
    unsigned subscription_ = 0;
};

} // namespace brindlet::host
