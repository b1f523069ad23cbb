/*
 * Hands URIs to the desktop's default programs through GIO, turning paths into file URIs first.
 * Revealing an item asks the file manager over the session bus to show it, and on failure falls
 * back to opening the parent folder. That bus call blocks the caller for at most five seconds.
 */
#include "host/gio_opener.h"

#include <gio/gio.h>

namespace brindlet::host {
namespace {

Status launch(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return {};
    std::string text = error ? error->message : "cannot open " + uri;
    g_clear_error(&error);
    return fail(std::move(text));
}

std::string file_uri(const std::filesystem::path& path) {
    // Null for a relative path, which has no file URI; the empty string then tells open_path to
    // fail.
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

} // namespace

Status GioOpener::open_url(std::string_view url) {
    return launch(std::string(url));
}

Status GioOpener::open_path(const std::filesystem::path& path) {
    const std::string uri = file_uri(path);
    if (uri.empty())
        return fail("cannot open " + path.string());
    return launch(uri);
}

Status GioOpener::reveal_item_in_dir(const std::filesystem::path& path) {
    const std::string uri = file_uri(path);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        // The ^as in the format below reads a null-terminated array, hence the closing nullptr.
        const char* uris[] = {uri.c_str(), nullptr};
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return {};
        }
    }
    g_clear_error(&error);
    return open_path(path.parent_path()); // no file manager on the bus: open the folder
}

} // namespace brindlet::host
