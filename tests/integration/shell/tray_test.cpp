// The tray icon against a dbusmock StatusNotifierWatcher on a private session bus.
#include "integration/shell/bus_fixture.h"
#include "platform/linux/desktop_services.h"
#include "shell/toasts.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace brindlet::shell {
namespace {

using brindlet::testing::Mock;
using brindlet::testing::read_tray_item;
using brindlet::testing::session_bus;

// Follows one tray icon from its first appearance to its removal through set_tray_unread, reading
// back from the bus the label and title that a count, a text or neither produces.
TEST(Tray, CountLabelAndRemoval) {
    std::unique_ptr<Mock> started = brindlet::testing::tray_watcher();
    ASSERT_TRUE(started);
    const Mock& watcher = *started;

    platform::AppHandle app;
    auto tray = std::make_shared<platform::linux_desktop::IndicatorTray>();
    app.tray = tray;
    // The item is exported on this process's own connection, so it is found under that
    // connection's unique name.
    const std::string owner = g_dbus_connection_get_unique_name(session_bus());

    ASSERT_TRUE(set_tray_unread(app, 0u, std::nullopt));
    // Registration is asynchronous, so the item is read only after the watcher has seen it.
    EXPECT_TRUE(brindlet::testing::pump_until([&] {
        return !watcher.calls("RegisterStatusNotifierItem").empty();
    })) << "the item never registered with the watcher";
    brindlet::testing::TrayItem item = read_tray_item(owner);
    EXPECT_EQ(item.label, "");
    EXPECT_EQ(item.title, "Brindlet – 0");
    EXPECT_EQ(item.status, "Active");

    ASSERT_TRUE(set_tray_unread(app, 7u, std::nullopt));
    item = read_tray_item(owner);
    EXPECT_EQ(item.label, "7");
    EXPECT_EQ(item.title, "Brindlet – 7");

    // A text takes the place of the count, although 7 is still passed.
    ASSERT_TRUE(set_tray_unread(app, 7u, std::string("Rašymas")));
    item = read_tray_item(owner);
    EXPECT_EQ(item.label, "Rašymas");
    EXPECT_EQ(item.title, "Brindlet – Focus Rašymas");

    ASSERT_TRUE(set_tray_unread(app, std::nullopt, std::nullopt));
    EXPECT_FALSE(tray->has_unread());
    EXPECT_EQ(read_tray_item(owner).title, std::nullopt) << "the item is gone from the bus";
    // Removing an icon that is already gone must succeed too.
    EXPECT_TRUE(set_tray_unread(app, std::nullopt, std::nullopt));
}

} // namespace
} // namespace brindlet::shell
