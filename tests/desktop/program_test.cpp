// The real program under X: its main window, its page, closing and --hidden; and a signed-in
// user's mail view with its unread count in the tray.
#include "accounts/store.h"
#include "db/db.h"
#include "db/messages.h"
#include "db/settings.h"
#include "integration/shell/bus_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Set by main() before the tests run; each Program starts this path.
const char* g_program = nullptr;

// One run of the real program as a child process. The constructor forks and starts it, output()
// and running() watch it, and the destructor ends it, so a test's program does not outlive its
// scope.
class Program {
public:
    // `lang` set: the program runs in that locale and its standard output is kept for output().
    explicit Program(std::vector<std::string> args, const char* lang = nullptr) {
        // The pipe exists only when `lang` is given. Otherwise out_ stays -1 and output() returns
        // an empty text without waiting.
        int out[2] = {-1, -1};
        if (lang && pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            if (lang) {
                // Standard output becomes the pipe's write end, and both original descriptors are
                // closed so that the program does not inherit spare copies of them.
                dup2(out[1], STDOUT_FILENO);
                close(out[0]);
                close(out[1]);
                // These variables take precedence over LANG, so a value from the tester's
                // environment would override the language set below.
                for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
                    unsetenv(name);
                setenv("LANG", lang, 1);
            }
            std::vector<char*> argv{const_cast<char*>(g_program)};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(g_program, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and stream buffers
            // copied from the test process, which a plain exit would run and flush a second time.
            _exit(127);
        }
        if (lang) {
            // While the parent held the write end too, read() would not report the end of the
            // output after the program has gone.
            close(out[1]);
            out_ = out[0];
        }
    }
    // running() goes first because it also collects a program that has already ended, whose
    // process id must not be signalled any more. After SIGTERM the wait has no limit: it lasts
    // until the program exits.
    ~Program() {
        if (running()) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    // Reads the standard output until it holds one of `marks` or the time is up.
    std::string output(std::initializer_list<const char*> marks,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Searches everything read so far, not just the latest chunk, so a mark split between two
        // reads is found, and so is one read by an earlier call.
        auto found = [&] {
            for (const char* mark : marks)
                if (text_.find(mark) != std::string::npos)
                    return true;
            return false;
        };
        while (out_ >= 0 && !found() && std::chrono::steady_clock::now() < end) {
            // Waits at most 100 ms at a time, so that the time limit is checked even while the
            // program prints nothing.
            pollfd ready{out_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            // The output has ended or failed; what was read so far is returned, and the caller
            // finds its mark missing.
            if (n <= 0)
                break;
            text_.append(chunk, static_cast<std::size_t>(n));
        }
        return text_;
    }
    // Collects the exit status as soon as there is one. A second waitpid for the same child would
    // return -1, which looks like "still running" here, so the end is remembered in exited_.
    bool running() {
        if (exited_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            exited_ = true;
        return !exited_;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int out_ = -1;
    std::string text_;
};

// A test's own connection to the X server, through which it sees the program's windows from
// outside. Inside this namespace the class hides Xlib's type of the same name, hence the
// "::Display" for the latter.
class Display {
public:
    // Windows of other clients come and go while the tree is read; an error about one that
    // just went away must not end the test.
    Display() : d_(XOpenDisplay(nullptr)) {
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }
    ~Display() {
        if (d_)
            XCloseDisplay(d_);
    }
    ::Display* get() const { return d_; }

    // The top-level window titled "Brindlet" that has a size of its own.
    std::optional<Window> main_window() {
        Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        // Gives only the direct children of the root window, so the main window is found as long
        // as no window manager has placed it inside a frame.
        if (!XQueryTree(d_, root, &root, &parent, &children, &count))
            return std::nullopt;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attrs;
            if (XFetchName(d_, children[i], &name) && name && std::string(name) == "Brindlet" &&
                XGetWindowAttributes(d_, children[i], &attrs) && attrs.width > 100)
                found = children[i];
            // XFetchName allocates a name for each titled window, so it is freed whether or not
            // the title matched.
            if (name)
                XFree(name);
        }
        if (children)
            XFree(children);
        return found;
    }
    // Viewable means mapped together with all its ancestors. A window that has gone counts as not
    // viewable, since the query then fails.
    bool viewable(Window w) {
        XWindowAttributes attrs;
        return XGetWindowAttributes(d_, w, &attrs) && attrs.map_state == IsViewable;
    }
    std::pair<int, int> size(Window w) {
        XWindowAttributes attrs;
        XGetWindowAttributes(d_, w, &attrs);
        return {attrs.width, attrs.height};
    }
    // How many distinct colours a sample of the window shows; a blank page shows one.
    std::size_t colours(Window w) {
        auto [width, height] = size(w);
        return colours(w, 0, 0, width, height);
    }
    // The same within a rectangle of the window.
    std::size_t colours(Window w, int left, int top, int width, int height) {
        if (width <= 0 || height <= 0)
            return 0;
        // The rectangle has to lie inside the window, or the server refuses it; the count is then
        // 0 and a polling caller simply tries again.
        XImage* image = XGetImage(d_, w, left, top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        std::set<unsigned long> seen;
        // Takes every second pixel both ways, a quarter of them: 160 × 120 = 19,200 reads for an
        // area of 320 × 240.
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 2)
                seen.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return seen.size();
    }
    // Sends the message a window manager sends for its close button. The program itself decides
    // what closing means, which destroying the window from here would not let it do.
    void request_close(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        // With format 32 Xlib takes the data as an array of long, whatever the size of long is.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &event);
        // Requests are buffered on the client's side; without the flush the message could sit
        // there while the test waits for its effect.
        XFlush(d_);
    }

private:
    ::Display* d_;
};

// Polls every 50 ms by sleeping, with no main loop to turn, since the program is a process of its
// own. Under EXPECT_FALSE it watches for the whole limit, so such a check always costs its full
// time when it passes.
template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The whole log as it is now, or an empty text when there is no file yet, so the size taken before
// a first start is 0.
std::string log_text() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::ifstream in(std::string(data ? data : "") + "/xq.brindlet.app/brindlet.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Program, ShowsTheMainWindowWithItsPageAndHidesItOnClose) {
    Display display;
    ASSERT_TRUE(display.get());
    Program program({});
    std::optional<Window> window;
    // The window can exist before it is mapped, so both are awaited; the lambda leaves the
    // window's id in `window` for the checks that follow.
    ASSERT_TRUE(eventually([&] {
        window = display.main_window();
        return window && display.viewable(*window);
    }));
    EXPECT_EQ(display.size(*window), (std::pair<int, int>{1320, 820}));
    EXPECT_TRUE(eventually([&] { return display.colours(*window) > 2; }))
        << "the page stayed blank";

    display.request_close(*window);
    EXPECT_TRUE(eventually([&] { return !display.viewable(*window); }));
    // Closing must only hide the window: the process has to be alive after the window is gone from
    // the screen.
    EXPECT_TRUE(program.running());
}

TEST(Program, HiddenStartShowsNoWindow) {
    Display display;
    ASSERT_TRUE(display.get());
    // The log may already hold lines of earlier runs, so only growth beyond this size shows that
    // this launch has begun.
    const std::size_t before = log_text().size();
    Program program({"--hidden"});
    ASSERT_TRUE(eventually([&] { return log_text().size() > before; }));
    // Start-up has begun; give it the time a shown window needs and check none appears.
    EXPECT_FALSE(eventually(
        [&] {
            auto w = display.main_window();
            return w && display.viewable(*w);
        },
        std::chrono::seconds(3)));
    EXPECT_TRUE(program.running());
}

TEST(Program, AMailtoLinkThatIsNotUtf8LeavesTheProgramRunning) {
    Display display;
    ASSERT_TRUE(display.get());
    // The byte FF occurs in no UTF-8 text. The escape ends at the "@", which is not a hex digit.
    const std::string link = "mailto:a\xFF@x";
    // The arguments of a first launch and of a second one made while the first runs; an empty
    // `second` means no second launch.
    struct Case {
        std::vector<std::string> first, second;
    };
    // Each case on its own: an ASSERT ends only its case.
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.first.empty() ? "second launch" : "first launch");
        const std::size_t before = log_text().size();
        Program first(c.first);
        // The start line comes after the launch's links were queued.
        ASSERT_TRUE(eventually([&] {
            // Searches from the old end of the log, so the start line of an earlier run does not
            // count.
            return log_text().find("paleista", before) != std::string::npos;
        })) << log_text().substr(before);
        ASSERT_TRUE(eventually([&] {
            auto w = display.main_window();
            return w && display.viewable(*w);
        }));
        if (!c.second.empty()) {
            Program second(c.second);
            // The second process must end by itself after passing the link on, while the first
            // keeps running.
            EXPECT_TRUE(eventually([&] { return !second.running(); }))
                << "the link was handed over";
        }
        // Passes only after three full seconds, which leaves a late crash over the link time to
        // show.
        EXPECT_FALSE(eventually([&] { return !first.running(); }, std::chrono::seconds(3)))
            << log_text().substr(before);
        // A launch's own links come before the log is open; its start line stands for them.
        if (!c.second.empty()) {
            EXPECT_NE(log_text().find("mailto link received", before), std::string::npos)
                << log_text().substr(before);
        }
        EXPECT_EQ(log_text().find("PANIC", before), std::string::npos) << log_text().substr(before);
    };
    // First the link comes with the launch itself, then from a second launch to a program already
    // running.
    check({{link}, {}});
    check({{}, {link}});
}

// A fresh profile opens on the first-start guide.
TEST(Program, GreetsANewUserInTheDesktopLanguage) {
#ifndef BRINDLET_TEST_SWITCHES
    GTEST_SKIP() << "the program was built without its test switches";
#endif
    Program program({"--dump-text"}, "de_DE.UTF-8");
    // Waits for the greeting in any of three languages, so a wrong language ends the wait at once
    // and appears in the failure message instead of using up the whole limit.
    const std::string text = program.output({"Willkommen bei", "Sveiki atvykę", "Welcome to"});
    EXPECT_NE(text.find("Willkommen bei"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sveiki atvykę"), std::string::npos) << text;
}

// The data folder of a user who set up and signed in, written with the store's own functions:
// nothing to set up, three unread threads in the inbox (and `extra`), the unread count in the tray.
bool write_signed_in_user(std::vector<brindlet::records::MessageView> extra = {}) {
    // Must run before the program starts, which then finds the finished database in its data
    // folder.
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path dir = std::filesystem::path(data ? data : "") / "xq.brindlet.app";
    std::filesystem::create_directories(dir);
    auto db = brindlet::db::open_db(dir / brindlet::accounts::kMainDbFile);
    if (!db)
        return false;
    const std::pair<const char*, const char*> settings[] = {
        {"account_email", "aiste@pavyzdys.lt"},
        {"google_client_id", "desktop-test.apps.example"},
        {"ai_provider", "custom"},
        {"custom_base_url", "http://127.0.0.1:9/v1"},
        {"prefs", R"({"menuBarUnread":true})"},
    };
    for (const auto& [key, value] : settings)
        if (!brindlet::db::db_set_setting(**db, key, value))
            return false;
    std::vector<brindlet::records::MessageView> inbox;
    // Each message has a thread of its own, so three unread messages make three unread threads.
    // The dates lie one minute (60'000 ms) apart, which makes the third the newest.
    for (int i = 1; i <= 3; ++i) {
        brindlet::records::MessageView m;
        m.id = "m" + std::to_string(i);
        m.thread_id = "t" + std::to_string(i);
        m.from_addr = "Ona <ona@pavyzdys.lt>";
        m.to_addr = "aiste@pavyzdys.lt";
        m.subject = "Laiškas " + std::to_string(i);
        m.internal_date = 1'797'000'000'000 + i * 60'000;
        m.is_unread = true;
        m.labels = "INBOX,UNREAD";
        inbox.push_back(m);
    }
    inbox.insert(inbox.end(), extra.begin(), extra.end());
    return static_cast<bool>(brindlet::db::upsert_messages(**db, inbox));
}

// The unread item's label, from whichever connection serves it: the watcher hears only its path.
std::optional<std::string> tray_label() {
    // The bus is asked for its connections, and each unique name (":1.5" and the like) is tried in
    // turn until one serves a tray item. A bus that gives no reply within five seconds yields an
    // empty optional, so a polling caller asks again.
    GVariant* reply = g_dbus_connection_call_sync(
        brindlet::testing::session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::string> label;
    GVariantIter* names = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply, "(as)", &names);
    // "&s" lends the name without copying it, so the reply must stay alive until the loop is over.
    while (!label && g_variant_iter_next(names, "&s", &name))
        if (name[0] == ':') {
            brindlet::testing::TrayItem item = brindlet::testing::read_tray_item(name);
            // The title tells a connection that serves the item from the others; the label alone
            // could not, as it may be missing from the item too.
            if (item.title)
                label = item.label;
        }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return label;
}

TEST(MainWindow, ShowsASignedInUsersMailAndTheUnreadCountInTheTray) {
#ifndef BRINDLET_TEST_SWITCHES
    GTEST_SKIP() << "the program was built without its test switches";
#endif
    // The watcher has to be on the bus before the program starts, because the tray item registers
    // with it.
    std::unique_ptr<brindlet::testing::Mock> watcher = brindlet::testing::tray_watcher();
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(write_signed_in_user());
    Display display;
    ASSERT_TRUE(display.get());
    Program program({"--dump-text"}, "lt_LT.UTF-8");

    const std::string text = program.output({"Gautieji"});
    for (const char* row : {"Gautieji", "Neperskaityti", "Pažymėti", "Išsiųsti", "Juodraščiai"})
        EXPECT_NE(text.find(row), std::string::npos) << row << " in: " << text;
    std::optional<Window> window;
    ASSERT_TRUE(eventually([&] {
        window = display.main_window();
        return window && display.viewable(*window);
    }));
    EXPECT_TRUE(eventually([&] { return display.colours(*window) > 2; }))
        << "the page stayed blank";

    ASSERT_TRUE(eventually([&] { return !watcher->calls("RegisterStatusNotifierItem").empty(); }))
        << "the tray item never registered";
    std::optional<std::string> label;
    EXPECT_TRUE(eventually([&] {
        label = tray_label();
        // The three unread threads from write_signed_in_user. An empty optional is unequal to "3",
        // so the wait goes on while no item answers.
        return label == "3";
    })) << "tray label: "
        << label.value_or("(none)");
}

// 320×240 px in four flat colours, one per quadrant.
constexpr const char* kQuadrantsPng =
    "iVBORw0KGgoAAAANSUhEUgAAAUAAAADwCAIAAAD+Tyo8AAADJklEQVR42u3TQQ0AIAwAMZTwnghEIBE5iJgIJCBiv6XJ"
    "SbiOjFDj4iw1blgcYAEsgAWwABbAAhhgASyABbAAFsACGGABLIAFsAAWwAIYYAEsgAWwABbAAlgAAyyABbAAFsACWAAD"
    "LIAFsAAWwAJYAAMsgAWwABbAAlgAAyyABbAAFsACWAALYIAFsAAWwAJYAAtggAWwABbAAlgAC2CABbAAFsACWAALYIBd"
    "DrAAFsACWAALYAEMsAAWwAJYAAtgAQywABbAAlgAC2ABDLAAFsACWAALYAEsiwMsgAWwABbAAlgAAyyABbAAFsACWAAD"
    "LIAFsAAWwAJYAAMsgAWwABbAAlgAC2CABbAAFsACWAALYIAFsAAWwAJYAAtggAWwABbAAlgAC2CABbAAFsACWAALYAEM"
    "sAAWwAJYAAtgAQywABbAAlgAC2ABDLAAFsACWAALYAEMsMsBFsACWAALYAEsgAEWwAJYAAtgASyAARbAAlgAC2ABLIAB"
    "FsACWAALYAEsgAUwwAJYAAtgASyABTDAAlgAC2ABLIAFMMACWAALYAGsMuDYqca9O9U4gAEWwAJYAAtgASyAARbAAlgA"
    "C2ABLIABFsACWAALYAEsgAEWwAJYAAtgASyABTDAAlgAC2ABLIAFMMACWAALYAEsgAUwwAJYAAtgASyABTDAAlgAC2AB"
    "LIAFsAAGWAALYAEsgAWwAAZYAAtgASyABbAABlgAC2ABLIAFsAAG2OUAC2ABLIAFsAAWwAALYAEsgAWwABbAAAtgASyA"
    "BbAAFsAAC2ABLIAFsAAWwAIYYAEsgAWwABbAAhhgASyABbAAFsACGGABLIAFsAAWwAIYYAEsgAWwABbAAlgAAyyABbAA"
    "FsACWAADLIAFsAAWwAJYAAMsgAWwABbAAlgAAyyABbAAFsACWAALYIAFsAAWwAJYAAtggAWwABbAAlgAC2CABbAAFsAC"
    "WAALYIBdDrAAFsACWAALYAEMsAAWwAJYAAtgAQywABbAAlgAC2ABDLAAFsACWAALYAEsgAEWwAJYAAtgASyAARbAAlgA"
    "C2ABLIABFsACWAALYJX7tHp1gK39kfAAAAAASUVORK5CYII=";

// Run in the main view once it has rendered: opens the newest thread and its attachment as a user
// would, then answers the policy violations seen meanwhile and where the previewed picture is.
constexpr const char* kOpenPreview = R"(
const violations = [];
document.addEventListener("securitypolicyviolation", (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
const until = async (find) => {
  for (let i = 0; i < 400; ++i) {
    const found = find();
    if (found) return found;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;
};
const row = await until(() => document.querySelector("[data-thread]"));
if (!row) return "failed: no row";
row.click();
const chip = await until(() => [...document.querySelectorAll("[data-message-card] button")].find((b) => b.textContent.includes("foto.png")));
if (!chip) return "failed: no attachment chip";
chip.click();
const img = await until(() => {
  const found = document.querySelector("[data-file-preview] img");
  return found && found.complete && found.naturalWidth > 0 ? found : null;
});
if (!img) return "failed: no preview";
await new Promise((r) => setTimeout(r, 800));
const box = img.getBoundingClientRect();
const px = (v) => Math.round(v * devicePixelRatio);
return [...violations.map((v) => `violation ${v}`), `preview ${px(box.left)} ${px(box.top)} ${px(box.width)} ${px(box.height)}`, "done"].join("\n");
)";

// In WebKitGTK, under the page policy, an attached picture opened from the reader shows in the
// preview, from an object URL, with no policy violation.
TEST(ReaderPreview, ShowsAnAttachedPictureWithNoPolicyViolation) {
#ifndef BRINDLET_TEST_SWITCHES
    GTEST_SKIP() << "the program was built without its test switches";
#endif
    brindlet::records::MessageView m;
    m.id = "foto";
    m.thread_id = "t-foto";
    m.from_addr = "Ona <ona@pavyzdys.lt>";
    m.to_addr = "aiste@pavyzdys.lt";
    m.subject = "Nuotrauka";
    m.body_text = "Siunčiu nuotrauką";
    // Twelve minutes later than the newest of the three standard messages (900'000 against 180'000
    // ms past the same base), so this thread is the newest, which is the one the script opens.
    m.internal_date = 1'797'000'900'000;
    m.labels = "INBOX";
    // The picture travels inside the record as a data: URL, so showing it needs no mail server.
    m.attachments.push_back(
        {std::string("data:") + kQuadrantsPng, "foto.png", "image/png", 863, std::nullopt});
    ASSERT_TRUE(write_signed_in_user({m}));
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path script = std::filesystem::path(data ? data : "") / "preview.js";
    // The temporary stream closes here, so the script is complete on disk before the program is
    // told its path.
    std::ofstream(script) << kOpenPreview;
    Display display;
    ASSERT_TRUE(display.get());
    Program program({"--page-script", script.string()}, "lt_LT.UTF-8");

    // The script ends in "done" or in a "failed" line, so either stops the wait. Each of its three
    // searches may take 400 × 50 ms = 20 s, with 0.8 s of rest after them; 90 s covers that and
    // the start-up.
    const std::string text = program.output({"done", "failed"}, std::chrono::seconds(90));
    EXPECT_EQ(text.find("violation"), std::string::npos) << text;
    int left = 0, top = 0, width = 0, height = 0;
    const auto at = text.find("preview ");
    ASSERT_NE(at, std::string::npos) << text;
    // The script has already multiplied by the device pixel ratio. Its numbers count from the
    // page's top left corner and are used below as window coordinates, which holds while the page
    // begins at the window's own corner.
    ASSERT_EQ(std::sscanf(text.c_str() + at, "preview %d %d %d %d", &left, &top, &width, &height),
              4)
        << text;
    std::optional<Window> window = display.main_window();
    ASSERT_TRUE(window);
    // The four quadrants, not a blank box; a margin keeps the frame's edge out.
    const int inset = width / 8;
    std::size_t seen = 0;
    EXPECT_TRUE(eventually(
        [&] {
            seen = display.colours(*window, left + inset, top + inset, width - 2 * inset,
                                   height - 2 * inset);
            // At least four rather than exactly four, since scaling can blend further shades along
            // the borders between the quadrants.
            return seen >= 4;
        },
        std::chrono::seconds(10)))
        << seen << " colours; the window shows " << display.colours(*window) << ", around it "
        << display.colours(*window, left - width, top - height, 3 * width, 3 * height) << "; "
        << text;
}

} // namespace

// GoogleTest takes its own flags out of argv first, then the rest is searched for --program. The
// loop stops one short of the end, so the flag always has a value after it.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--program")
            g_program = argv[i + 1];
    if (!g_program) {
        std::fprintf(stderr, "usage: %s --program PATH\n", argv[0]);
        // Differs from the 1 that RUN_ALL_TESTS returns for failed tests, so a wrong call can be
        // told from a failing run.
        return 2;
    }
    return RUN_ALL_TESTS();
}
