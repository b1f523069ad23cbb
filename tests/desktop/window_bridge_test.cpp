// The GTK windows with the real front end: the bridge's checks, events, closing.
#include "desktop/gtk_loop.h"
#include "host/gtk_windows.h"
#include "host/main_thread.h"
#include "host/page_bridge.h"
#include "host/page_scheme.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <mutex>
#include <thread>

namespace brindlet::host {
namespace {

using desktop_test::page_eval;
using desktop_test::run_until;

// SetUp gives this key to the windows, and the refusal test quotes it into a hand-made post, so
// both must use the same constant.
constexpr const char* kKey = "0123456789abcdef-test-key";

// Each test gets its own GtkWindows, whose callbacks only record into the members below. Tests run
// on the GTK thread, so anything asynchronous must be awaited with run_until, which lets the loop
// turn.
class WindowBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        GtkWindowsOptions options;
        options.context = desktop_test::shared_web_context;
        options.key = kKey;
        // Each call becomes one string, "name args window", and is answered at once with its own
        // name as the echo. The exception is "hold": its respond is kept, so the page's promise
        // stays pending until a test answers it.
        options.on_call = [this](platform::Invoke call) {
            calls.push_back(call.name + " " + call.args + " " + call.window);
            if (call.name == "hold")
                held = std::move(call.respond);
            else
                call.respond(true, R"({"echo":)" + cmd_json(call.name) + "}");
        };
        // The result says whether the close has been dealt with: true for main, which is hidden
        // and kept, false for other windows, which then really close.
        options.on_close_request = [this](const std::string& label) {
            if (label != "main")
                return false;
            (void)windows->hide(label);
            return true;
        };
        // Records the address instead of starting a browser.
        options.open_external = [this](const std::string& url) {
            opened.push_back(url);
        };
        windows = std::make_unique<GtkWindows>(std::move(options));
    }

    static std::string cmd_json(const std::string& name) { return "\"" + name + "\""; }

    // The page makes calls of its own at start; tests look at the ones they made.
    std::vector<std::string> calls_of(const std::string& name) const {
        std::vector<std::string> out;
        // The trailing space makes this a match on the whole name: "sync" finds "sync {} main" but
        // not "sync-all {} main".
        for (const auto& c : calls)
            if (c.rfind(name + " ", 0) == 0)
                out.push_back(c);
        return out;
    }

    WebKitWebView* open(const std::string& label, const std::string& url = "index.html") {
        platform::WindowConfig config;
        config.label = label;
        config.url = url;
        config.title = "Brindlet";
        config.width = 800;
        config.height = 600;
        EXPECT_TRUE(windows->create_window(config));
        WebKitWebView* view = windows->web_view(label);
        // A finished load is not enough, because the front end draws by script afterwards. Waiting
        // for a [data-view] element means that scripts have run before a test evaluates its own.
        EXPECT_TRUE(run_until([&] {
            return !webkit_web_view_is_loading(view) &&
                   page_eval(view, "return String(!!document.querySelector('[data-view]'))") ==
                       "true";
        }));
        return view;
    }

    std::vector<std::string> calls;
    std::vector<std::string> opened;
    Respond held;
    // Declared last so that it is destroyed first, while the members its callbacks write to still
    // exist.
    std::unique_ptr<GtkWindows> windows;
};

TEST_F(WindowBridgeTest, PageCallsReachTheCoreWithTheirWindow) {
    WebKitWebView* view = open("pop-thread-t1", "index.html?w=thread&id=t1");
    auto reply = page_eval(view, "return await window.__BRINDLET__.call('sync', '{\"a\":1}')");
    EXPECT_EQ(reply, R"({"ok":true,"value":{"echo":"sync"}})");
    // The page passed only a name and arguments; the window label was added on the way to on_call.
    EXPECT_EQ(calls_of("sync"), (std::vector<std::string>{R"(sync {"a":1} pop-thread-t1)"}));
    EXPECT_EQ(page_eval(view, "return window.__BRINDLET__.label"), "pop-thread-t1");
}

TEST_F(WindowBridgeTest, RefusesMissingKeysAndForeignPages) {
    WebKitWebView* view = open("main");
    // The promise may settle in several ways, so each gets a word, and the one-second timer keeps
    // a post that is never answered from hanging the test. Only "answered" counts as a failure
    // below.
    const std::string post_with = R"(
        const answer = window.webkit.messageHandlers.brindlet.postMessage(
            JSON.stringify({ key: KEY, cmd: 'sync', args: '{}' }));
        return await Promise.race([answer.then((v) => v === undefined ? 'dropped' : 'answered',
                                               () => 'rejected'),
                                   new Promise((r) => setTimeout(() => r('no answer'), 1000))]);)";
    // The key is put in as a JavaScript expression, so a string must bring its own quotes:
    // "'wrong'" gives key: 'wrong'.
    auto with_key = [&](const std::string& key) {
        std::string body = post_with;
        body.replace(body.find("KEY"), 3, key);
        return body;
    };
    EXPECT_NE(page_eval(view, with_key("'wrong'")), "answered");
    // JSON.stringify leaves out a property that is undefined, so this message has no key field at
    // all.
    EXPECT_NE(page_eval(view, with_key("undefined")), "answered");
    EXPECT_TRUE(calls_of("sync").empty());

    // A data: page never sees the bridge and is refused even with the right key.
    webkit_web_view_load_uri(view, "data:text/html,<p>foreign</p>");
    // The address is checked too, since the view may not yet report loading right after the
    // request and would still show the old page.
    ASSERT_TRUE(run_until([&] {
        return !webkit_web_view_is_loading(view) &&
               std::string(webkit_web_view_get_uri(view)).rfind("data:", 0) == 0;
    }));
    EXPECT_EQ(page_eval(view, "return typeof window.__BRINDLET__"), "undefined");
    EXPECT_NE(page_eval(view, with_key(std::string("'") + kKey + "'")), "answered");
    EXPECT_TRUE(calls_of("sync").empty());
}

TEST_F(WindowBridgeTest, EventsFromAnyThreadReachTheirWindows) {
    WebKitWebView* main = open("main");
    WebKitWebView* reminder = open("reminder", "index.html?w=reminder");
    // A sink that throws keeps no later one from the event.
    const std::string subscribe =
        "window.got = []; window.__BRINDLET__.onEvent(() => { throw new Error('x'); }); "
        "window.__BRINDLET__.onEvent((e, p) => window.got.push(e + ' ' + p)); return 'ok'";
    ASSERT_EQ(page_eval(main, subscribe), "ok");
    ASSERT_EQ(page_eval(reminder, subscribe), "ok");
    // The join blocks the GTK thread, so emit has to return without waiting for the main loop. The
    // first event names no window and goes to both; the second names reminder alone.
    std::thread([this] {
        (void)windows->emit("mail-changed", R"({"n":1})");
        (void)windows->emit("reminders-changed", "null", "reminder");
    }).join();
    auto got = [](WebKitWebView* view) {
        return page_eval(view, "return window.got.join('|')");
    };
    // The exact strings also check the order in reminder and that main did not get the second
    // event.
    EXPECT_TRUE(run_until([&] {
        return got(main) == R"(mail-changed {"n":1})" &&
               got(reminder) == R"(mail-changed {"n":1}|reminders-changed null)";
    })) << *got(main)
        << " / " << *got(reminder);
}

TEST_F(WindowBridgeTest, FocusInTellsThatWindowAlone) {
    WebKitWebView* main = open("main");
    WebKitWebView* pop = open("pop-thread-t1", "index.html?w=thread&id=t1");
    const std::string subscribe =
        "window.got = []; window.__BRINDLET__.onEvent((e, p) => window.got.push(e + ' ' + p)); "
        "return 'ok'";
    ASSERT_EQ(page_eval(main, subscribe), "ok");
    ASSERT_EQ(page_eval(pop, subscribe), "ok");
    // Xvfb has no window manager to hand out the focus, so the event is given directly.
    GtkWidget* widget = GTK_WIDGET(windows->window("main"));
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->focus_change.in = TRUE;
    gtk_widget_send_focus_change(widget, event);
    gdk_event_free(event);
    auto got = [](WebKitWebView* view) {
        return page_eval(view, "return window.got.join('|')");
    };
    EXPECT_TRUE(run_until([&] { return got(main) == "window-focus null"; })) << *got(main);
    // Looked at only after main has its event, so an empty list is not merely a matter of asking
    // too early.
    EXPECT_EQ(got(pop), "");
}

TEST_F(WindowBridgeTest, DraggingNeedsAnOpenWindow) {
    open("main");
    EXPECT_TRUE(windows->start_dragging("main"));
    const Status missing = windows->start_dragging("pop-thread-t9");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "window not found: pop-thread-t9");
}

TEST_F(WindowBridgeTest, NavigationStaysOnTheProgramsPages) {
    WebKitWebView* view = open("main");
    page_eval(view, "location.href = 'https://example.com/away'; return 'ok'");
    EXPECT_TRUE(run_until([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/away"}));
    // A null result means that the page got no new window.
    EXPECT_EQ(page_eval(view, "return String(window.open('https://example.com/new'))"), "null");
    EXPECT_TRUE(is_page_url(webkit_web_view_get_uri(view)));
}

TEST_F(WindowBridgeTest, ClosingHidesMainAndDropsLateAnswers) {
    open("main");
    WebKitWebView* pop = open("pop-compose-d1", "index.html?w=compose&id=d1");
    // Not awaited, because the promise cannot settle while the answer is held.
    page_eval(pop, "window.__BRINDLET__.call('hold', '{}'); return 'sent'");
    ASSERT_TRUE(run_until([&] { return static_cast<bool>(held); }));

    // GTK handles the close request later from the main loop, hence the wait.
    gtk_window_close(windows->window("pop-compose-d1"));
    ASSERT_TRUE(run_until([&] { return !windows->has_window("pop-compose-d1"); }));
    // The answer comes from another thread, after its window has gone.
    std::thread([respond = held] { respond(true, "null"); }).join();
    bool after = false; // posted behind the late answer, so it runs once that has
    post_to_main([&after] { after = true; });
    ASSERT_TRUE(run_until([&] { return after; }));

    gtk_window_close(windows->window("main"));
    EXPECT_TRUE(
        run_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(windows->window("main"))); }));
    EXPECT_TRUE(windows->has_window("main"));
}

} // namespace
} // namespace brindlet::host

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Unlike gtk_init, this returns false without a display instead of ending the process, so the
    // cause can be printed.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Must come before the tests, which run on this same thread and use post_to_main.
    brindlet::host::mark_main_thread();
    return RUN_ALL_TESTS();
}
