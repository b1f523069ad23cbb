/*
 * Keeps GTK's dark-theme preference in step with an explicit choice or, without one, the desktop's
 * setting. The constructor asks for the session bus; on_bus then subscribes to changes and
 * requests the current value. Both answers pass through desktop_scheme, which stores the result
 * and calls apply. The callbacks carry a raw pointer to the object, so the destructor has to cut
 * them off.
 */
#include "host/desktop_theme.h"

#include <gtk/gtk.h>

namespace brindlet::host {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr guint32 kPreferDark = 1;

// Read answers a variant inside a variant; unwraps to the innermost value.
GVariant* innermost(GVariant* value) {
    // The extra reference lets the loop release each layer alike without touching the caller's
    // own. The caller must unref the result.
    GVariant* current = g_variant_ref(value);
    while (g_variant_is_of_type(current, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(current);
        g_variant_unref(current);
        current = inner;
    }
    return current;
}

} // namespace

DesktopTheme::DesktopTheme() : cancel_(g_cancellable_new()) {
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, &DesktopTheme::on_bus, this);
}

DesktopTheme::~DesktopTheme() {
    // Cancelling makes the finish calls of pending requests fail, so on_bus and on_read return
    // before they use the dead object. The subscription is not covered by this and is removed
    // separately.
    g_cancellable_cancel(cancel_);
    g_object_unref(cancel_);
    if (bus_) {
        if (subscription_)
            g_dbus_connection_signal_unsubscribe(bus_, subscription_);
        g_object_unref(bus_);
    }
}

// The desktop's value is still recorded while a choice stands, so passing none switches straight
// to the current setting.
void DesktopTheme::choose(std::optional<bool> dark) {
    chosen_ = dark;
    apply();
}

void DesktopTheme::on_bus(GObject*, GAsyncResult* result, gpointer self) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (!bus)
        return; // no session bus (or shutting down): the desktop's choice stays light
    auto* theme = static_cast<DesktopTheme*>(self);
    theme->bus_ = bus;
    // Subscribing before the read means that a change arriving between the two is not missed.
    // kAppearance filters on the signal's first argument.
    theme->subscription_ = g_dbus_connection_signal_subscribe(
        bus, kPortal, kSettings, "SettingChanged", kPortalPath, kAppearance,
        G_DBUS_SIGNAL_FLAGS_NONE, &DesktopTheme::on_changed, theme, nullptr);
    g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read",
                           g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, theme->cancel_, &DesktopTheme::on_read,
                           theme);
}

void DesktopTheme::on_read(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Cancellation ends here too, so self must not be touched on this path.
        g_error_free(error); // no portal or no such setting: light
        return;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    static_cast<DesktopTheme*>(self)->desktop_scheme(value);
    g_variant_unref(value);
    g_variant_unref(reply);
}

void DesktopTheme::on_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, gpointer self) {
    const char* space = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    // "&s" borrows the strings from parameters, while "v" returns a new reference; hence only
    // value is released.
    g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
    // The subscription filters by namespace alone, so the key has to be checked here.
    if (g_strcmp0(space, kAppearance) == 0 && g_strcmp0(key, kColorScheme) == 0)
        static_cast<DesktopTheme*>(self)->desktop_scheme(value);
    g_variant_unref(value);
}

void DesktopTheme::desktop_scheme(GVariant* value) {
    GVariant* scheme = innermost(value);
    // The type is tested first because g_variant_get_uint32 accepts nothing but a uint32. Other
    // types and values count as light.
    desktop_dark_ = g_variant_is_of_type(scheme, G_VARIANT_TYPE_UINT32) &&
                    g_variant_get_uint32(scheme) == kPreferDark;
    g_variant_unref(scheme);
    apply();
}

void DesktopTheme::apply() const {
    const gboolean dark = chosen_.value_or(desktop_dark_) ? TRUE : FALSE;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

} // namespace brindlet::host
