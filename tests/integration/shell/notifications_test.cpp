// Notifications against dbusmock's notification daemon on a private session bus. One
// server per process (libnotify keeps its proxy): NotificationsTest starts one with the
// capabilities in BRINDLET_TEST_CAPS; NoServer runs in a process where none is started.
#include "db/settings.h"
#include "integration/shell/bus_fixture.h"
#include "platform/fake/fake_framework.h"
#include "platform/linux/desktop_services.h"
#include "shell/toasts.h"
#include "state/app_state.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace brindlet::shell {
namespace {

namespace fake = platform::fake;
using brindlet::testing::Mock;
using brindlet::testing::pump_until;

// Shows toasts through the real libnotify back end and checks both ends: the Notify calls the mock
// server recorded, and what its signals set off in the app. The suite shares one mock, while each
// test gets a fresh recorder, fake windows and AppHandle from SetUp. A test of buttons shows a
// toast, takes the number of Notify calls so far as its id, emits a signal for that id and pumps
// until the effect appears. Signals arrive asynchronously, so a check made straight after the emit
// could be too early.
const char* caps() {
    return std::getenv("BRINDLET_TEST_CAPS");
}

// The tests compare just the string handed to the server, so no file has to exist there.
const std::filesystem::path kIcon = "/nowhere/notification-icon.png";

class NotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The template takes its parameters as JSON. An unset variable becomes an empty string
        // here, so no null pointer reaches the JSON value; SetUp then fails the test with the
        // reason.
        server = new Mock({"--template", "notification_daemon", "-p",
                           nlohmann::json{{"capabilities", caps() ? caps() : ""}}.dump()},
                          "org.freedesktop.Notifications", "/org/freedesktop/Notifications");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        // A fatal failure here keeps the test body from running, which matters because one test
        // builds a std::string from caps().
        ASSERT_NE(caps(), nullptr) << "BRINDLET_TEST_CAPS names the server's capabilities";
        ASSERT_TRUE(server->ready()) << "dbusmock did not start";
        windows = std::make_shared<fake::FakeWindows>(recorder);
        platform::WindowConfig main;
        main.label = "main";
        ASSERT_TRUE(windows->create_window(main));
        app.windows = windows;
        app.notifications =
            std::make_shared<platform::linux_desktop::LibnotifyNotifications>(kIcon);
        app.clipboard = std::make_shared<platform::linux_desktop::DesktopClipboard>();
        app.opener = std::make_shared<fake::FakeOpener>(recorder);
    }

    // The id the mock gave the latest notification: it counts from 1.
    static std::size_t latest_id() { return server->calls("Notify").size(); }

    // Plays the user's choice of a button. The signature "us" needs an unsigned 32-bit id, hence
    // the cast: a size_t would be read wrongly by the varargs call.
    void act(std::size_t id, const char* action) {
        server->emit("org.freedesktop.Notifications", "ActionInvoked", "us",
                     g_variant_new("(us)", static_cast<guint32>(id), action));
    }
    // Ends the notification without an action; the second number of the signal is the reason for
    // closing.
    void close(std::size_t id) {
        server->emit("org.freedesktop.Notifications", "NotificationClosed", "uu",
                     g_variant_new("(uu)", static_cast<guint32>(id), 2u));
    }

    // Keeps the order of the events, so one comparison with a list checks number, order and
    // content.
    std::vector<std::string> opened_threads() const {
        std::vector<std::string> out;
        for (const auto& event : windows->events())
            if (event.event == "notification-open")
                out.push_back(event.payload);
        return out;
    }

    // The mock's call log carries over from test to test, so tests look at the last Notify entry
    // and expect no total.
    static inline Mock* server = nullptr;
    // Declared ahead of windows and app, so it is destroyed after them; the fakes they hold are
    // made from it.
    fake::Recorder recorder;
    std::shared_ptr<fake::FakeWindows> windows;
    platform::AppHandle app;
};

TEST_F(NotificationsTest, TestNotificationInTheUiLanguageWithNameHintAndIcon) {
    const auto dir = std::filesystem::path(std::getenv("HOME")) / "notify-db";
    std::filesystem::create_directories(dir);
    auto db = db::open_db(dir / "main.sqlite3");
    ASSERT_TRUE(db);
    // The language is given through the database alone, so the German body below shows that
    // test_notification read it from there.
    ASSERT_TRUE(db::db_set_setting(**db, "ui_lang", "de"));
    state::AppState state;
    state.main_db = *db;
    ASSERT_TRUE(test_notification(app, state));
    // Linux lets files be removed while db still has them open. Doing it here keeps a failed check
    // below from leaving the folder behind.
    std::filesystem::remove_all(dir);

    const auto notify = server->calls("Notify");
    ASSERT_FALSE(notify.empty());
    const auto& call = notify.back();
    // Notify arguments go by position: 0 is the application name, 2 the icon, 3 the title, 4 the
    // body, 5 the actions and 6 the hints.
    EXPECT_EQ(call.text(0), "Brindlet");
    EXPECT_EQ(call.text(2), kIcon.string());
    EXPECT_EQ(call.text(3), "Brindlet");
    EXPECT_EQ(call.text(4),
              "Benachrichtigungen funktionieren – so wird eine neue E-Mail angekündigt.");
    // The format "&s" borrows the text from hints, so entry must be compared before the unref.
    GVariant* hints = call.arg(6);
    const char* entry = nullptr;
    ASSERT_TRUE(g_variant_lookup(hints, "desktop-entry", "&s", &entry));
    EXPECT_STREQ(entry, "brindlet");
    g_variant_unref(hints);
}

TEST_F(NotificationsTest, TheBodyIsEscapedOnlyForAMarkupServer) {
    ASSERT_TRUE(show_toast(app, "A & <b>", "A & <b>"));
    const auto notify = server->calls("Notify");
    ASSERT_FALSE(notify.empty());
    // The expectation comes from the same variable that configured the mock, so one test serves
    // servers with and without markup. The title stays unescaped for both.
    const bool markup = std::string(caps()).find("body-markup") != std::string::npos;
    EXPECT_EQ(notify.back().text(3), "A & <b>");
    EXPECT_EQ(notify.back().text(4), markup ? "A &amp; &lt;b&gt;" : "A & <b>");
}

TEST_F(NotificationsTest, ButtonsOpenTheThreadAndClosingDoesNothing) {
    struct Case {
        const char* action; // nullptr: closed without an action
        // The reply flag expected in the event, or nullopt where no event may come.
        std::optional<bool> reply;
    } cases[] = {{"default", false}, {"open", false}, {"reply", true}, {nullptr, std::nullopt}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        toast_activation(app, "Naujas laiškas", "Jonas", std::string("t1"), "Atidaryti",
                         "Atsakyti");
        const std::size_t id = latest_id();
        GVariant* actions = server->calls("Notify").back().arg(5);
        gsize count = 0;
        // The returned array is new but its strings belong to actions: g_free drops the array
        // alone, and the strings are copied before the unref.
        const gchar** names = g_variant_get_strv(actions, &count);
        std::vector<std::string> listed(names, names + count);
        g_free(names);
        g_variant_unref(actions);
        // Actions travel as pairs of key and label; the key "default" carries the toast's title as
        // its label.
        EXPECT_EQ(listed, (std::vector<std::string>{"default", "Naujas laiškas", "open",
                                                    "Atidaryti", "reply", "Atsakyti"}));
        if (c.action)
            act(id, c.action);
        else
            close(id);
        if (c.reply)
            expected.push_back(nlohmann::json{{"thread", "t1"}, {"reply", *c.reply}}.dump());
    }
    // Signals arrive in order: once a later notification opens, the close was seen.
    toast_activation(app, "Paskutinis", "", std::string("t2"), "Atidaryti", "Atsakyti");
    act(latest_id(), "open");
    expected.push_back(nlohmann::json{{"thread", "t2"}, {"reply", false}}.dump());
    // Four events are expected: reply false, false and true for t1, then false for t2. A surplus
    // one also ends the wait, and the exact comparison then catches it.
    EXPECT_TRUE(pump_until([&] { return opened_threads().size() >= expected.size(); }));
    EXPECT_EQ(opened_threads(), expected);
}

TEST_F(NotificationsTest, ActCopiesTheCodeAndOpensOnlyHttpsLinks) {
    toast_action(app, "Prisijungimo kodas", "Kodas: 482913", true, "482913", "Kopijuoti kodą");
    act(latest_id(), "act");
    auto clipboard_text = [] {
        // The call returns a new string to be freed, or null while the clipboard holds no text.
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string out = text ? text : "";
        g_free(text);
        return out;
    };
    EXPECT_TRUE(pump_until([&] { return clipboard_text() == "482913"; }));

    // The scheme is matched by case, so HTTPS in capitals is refused like http. The accepted link
    // comes last: once its opening is recorded, the signals of the other two have been handled.
    for (const char* link : {"HTTPS://x.lt/a", "http://x.lt/b", "https://x.lt/c"}) {
        toast_action(app, "Nuoroda", link, false, link, "Atidaryti");
        act(latest_id(), "act");
    }
    auto opened = [&] {
        std::vector<std::string> out;
        for (const auto& call : recorder.calls())
            if (call.rfind("opener.", 0) == 0)
                out.push_back(call);
        return out;
    };
    EXPECT_TRUE(pump_until([&] { return !opened().empty(); }));
    EXPECT_EQ(opened(), (std::vector<std::string>{"opener.open_url https://x.lt/c"}));
}

// Runs in a process of its own, on a bus where nothing owns the name.
TEST(NoServer, TheBusErrorIsTheAnswer) {
    platform::AppHandle app;
    app.notifications = std::make_shared<platform::linux_desktop::LibnotifyNotifications>(kIcon);
    // With no server on the bus, the failure has to come back in the Status and name the service
    // that could not be reached.
    Status shown = show_toast(app, "Brindlet", "x");
    ASSERT_FALSE(shown);
    EXPECT_NE(shown.error().find("org.freedesktop.Notifications"), std::string::npos)
        << shown.error();
}

} // namespace
} // namespace brindlet::shell
