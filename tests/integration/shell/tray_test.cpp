// The tray icon against a dbusmock StatusNotifierWatcher on a private session bus. The item's
// properties are read over a connection of the test's own, off the main thread, since this
// process serves them from its main loop.
#include "integration/shell/bus_fixture.h"
#include "platform/linux/desktop_services.h"
#include "shell/toasts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace brindlet::shell {
namespace {

using brindlet::testing::Mock;
using brindlet::testing::off_main;
using brindlet::testing::session_bus;

constexpr const char* kItemPath = "/org/ayatana/NotificationItem/unread";

struct Item {
    std::optional<std::string> label, title, status;
};

// The item's properties; nothing for each one that cannot be read.
Item read_item(const std::string& owner) {
    Item item;
    off_main([&] {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* own = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!own)
            return;
        auto get = [&](const char* name) -> std::optional<std::string> {
            GVariant* reply = g_dbus_connection_call_sync(
                own, owner.c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (!reply)
                return std::nullopt;
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                                   ? g_variant_get_string(value, nullptr)
                                   : "";
            g_variant_unref(value);
            g_variant_unref(reply);
            return text;
        };
        item = {get("XAyatanaLabel"), get("Title"), get("Status")};
        g_object_unref(own);
    });
    return item;
}

TEST(Tray, CountLabelAndRemoval) {
    Mock watcher({"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                  "org.kde.StatusNotifierWatcher"},
                 "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher");
    ASSERT_TRUE(watcher.ready());
    watcher.call_mock("AddMethod",
                      g_variant_new("(sssss)", "", "RegisterStatusNotifierItem", "s", "", ""));
    watcher.call_mock("AddProperty", g_variant_new("(ssv)", "", "IsStatusNotifierHostRegistered",
                                                   g_variant_new_boolean(TRUE)));
    watcher.call_mock("AddProperty",
                      g_variant_new("(ssv)", "", "ProtocolVersion", g_variant_new_int32(0)));

    platform::AppHandle app;
    auto tray = std::make_shared<platform::linux_desktop::IndicatorTray>();
    app.tray = tray;
    const std::string owner = g_dbus_connection_get_unique_name(session_bus());

    ASSERT_TRUE(set_tray_unread(app, 0u, std::nullopt));
    EXPECT_TRUE(brindlet::testing::pump_until([&] {
        return !watcher.calls("RegisterStatusNotifierItem").empty();
    })) << "the item never registered with the watcher";
    Item item = read_item(owner);
    EXPECT_EQ(item.label, "");
    EXPECT_EQ(item.title, "Brindlet – 0");
    EXPECT_EQ(item.status, "Active");

    ASSERT_TRUE(set_tray_unread(app, 7u, std::nullopt));
    item = read_item(owner);
    EXPECT_EQ(item.label, "7");
    EXPECT_EQ(item.title, "Brindlet – 7");

    ASSERT_TRUE(set_tray_unread(app, 7u, std::string("Rašymas")));
    item = read_item(owner);
    EXPECT_EQ(item.label, "Rašymas");
    EXPECT_EQ(item.title, "Brindlet – Focus Rašymas");

    ASSERT_TRUE(set_tray_unread(app, std::nullopt, std::nullopt));
    EXPECT_FALSE(tray->has_unread());
    EXPECT_EQ(read_item(owner).title, std::nullopt) << "the item is gone from the bus";
    EXPECT_TRUE(set_tray_unread(app, std::nullopt, std::nullopt));
}

} // namespace
} // namespace brindlet::shell
