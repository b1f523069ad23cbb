/*
 * Drives a PageBridge with hand-made calls and checks where each one ends up. The plugin: commands
 * are answered by what add_common_commands registers, subject to the calling window's label, while
 * other names go to the core callback, which notes them in core_calls. Replies land in an Answer,
 * and emitted events are read back from FakeWindows. The last test covers the page address and
 * reply helpers on their own.
 */
#include "host/page_bridge.h"
#include "host/page_scheme.h"
#include "platform/fake/fake_framework.h"

#include <gtest/gtest.h>

namespace brindlet::host {
namespace {

struct Answer {
    bool ok = false;
    std::string json;
    int count = 0;
};

// The reply callback holds a reference to answer, so the Answer must outlive the call; count tells
// a single reply from none or several.
platform::Invoke call(std::string name, std::string args, std::string window, Answer& answer) {
    return {std::move(name), std::move(args), std::move(window),
            [&answer](bool ok, std::string json) {
                answer.ok = ok;
                answer.json = std::move(json);
                ++answer.count;
            }};
}

class PageBridgeTest : public testing::Test {
protected:
    platform::fake::Recorder recorder;
    std::shared_ptr<platform::fake::FakeWindows> windows =
        std::make_shared<platform::fake::FakeWindows>(recorder);
    std::vector<std::string> core_calls;
    // core_calls is declared before bridge, so it exists for as long as the callback that appends
    // to it.
    PageBridge bridge{[this](platform::Invoke c) {
        core_calls.push_back(c.name + " " + c.args + " " + c.window);
        c.respond(true, "null");
    }};

    void SetUp() override {
        auto config = std::make_shared<platform::AppConfig>();
        config->version = "0.39.174";
        config->product_name = "Brindlet";
        add_common_commands(bridge, config, windows);
    }
};

TEST_F(PageBridgeTest, ProgramCommandsGoToTheCoreFromAnyWindow) {
    Answer a;
    bridge.handle(call("sync", "{}", "popup", a));
    EXPECT_EQ(core_calls, (std::vector<std::string>{"sync {} popup"}));
    EXPECT_EQ(a.count, 1);
}

TEST_F(PageBridgeTest, FrameworkCommandsPassTheGate) {
    Answer a;
    bridge.handle(call("plugin:app|version", "{}", "pop-thread-1", a));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "\"0.39.174\"");

    Answer refused;
    // The command is the same as above and only the label differs: popup is refused where
    // pop-thread-1 was served.
    bridge.handle(call("plugin:app|version", "{}", "popup", refused));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, "\"Command plugin:app|version not allowed by ACL\"");

    Answer unknown;
    bridge.handle(call("plugin:path|join", "{}", "main", unknown));
    EXPECT_EQ(unknown.json, "\"Command plugin:path|join not found\"");

    Answer bad;
    bridge.handle(call("plugin:event|emit", "[1]", "main", bad));
    EXPECT_FALSE(bad.ok);
    // None of the four plugin calls, the failed ones included, fell through to the core.
    EXPECT_TRUE(core_calls.empty());
}

TEST_F(PageBridgeTest, PageBroadcastsReachEveryWindow) {
    Answer a;
    bridge.handle(call("plugin:event|emit", R"({"event":"mail-changed","payload":{"n":1}})",
                       "pop-thread-1", a));
    ASSERT_TRUE(a.ok);
    platform::WindowConfig reminder;
    reminder.label = "reminder";
    ASSERT_TRUE(windows->create_window(reminder));
    Answer b;
    bridge.handle(call("plugin:event|emit_to",
                       R"({"event":"reminders-changed","target":"reminder"})", "main", b));
    ASSERT_TRUE(b.ok);
    // The plain emit is recorded without a target; emit_to keeps its label and, given no payload,
    // sends the JSON null.
    const auto events = windows->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "mail-changed");
    EXPECT_EQ(events[0].payload, R"({"n":1})");
    EXPECT_FALSE(events[0].target);
    EXPECT_EQ(events[1].payload, "null");
    EXPECT_EQ(events[1].target, "reminder");
}

TEST(PageScheme, AddressesAndDefaultNavigation) {
    EXPECT_EQ(page_url("index.html?w=reminder"), "brindlet-app://localhost/index.html?w=reminder");
    EXPECT_TRUE(is_page_url("brindlet-app://localhost/index.html"));
    // The host must end right after localhost, so comparing a prefix without the slash would not
    // be enough.
    EXPECT_FALSE(is_page_url("brindlet-app://localhost.evil/index.html"));
    EXPECT_FALSE(is_page_url("brindlet://localhost/index.html"));
    EXPECT_TRUE(is_default_internal_url("about:blank"));
    EXPECT_TRUE(is_default_internal_url("data:text/html,x"));
    EXPECT_FALSE(is_default_internal_url("https://example.com/"));
    // The value is already JSON and is put in as it stands, so "x" is not quoted a second time.
    EXPECT_EQ(reply_envelope(false, "\"x\""), R"({"ok":false,"value":"x"})");
    EXPECT_EQ(reply_envelope(true, "[1]"), R"({"ok":true,"value":[1]})");
}

} // namespace
} // namespace brindlet::host
