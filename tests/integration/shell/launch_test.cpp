// Desktop entries launched through GIO, and the real program as a second launch handing
// its arguments to a first instance in this process. Run through the launcher, so every
// XDG folder is temporary: launch_tests [gtest flags].
#include "cmd/dispatch.h"
#include "cmd/system.h"
#include "integration/shell/bus_fixture.h"
#include "mailto/deep_links.h"
#include "mailto/mailto.h"
#include "platform/fake/fake_framework.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/single_instance.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "shell/scratch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brindlet::shell {
namespace {

namespace fs = std::filesystem;
using brindlet::testing::pump_until;

const std::string program = BRINDLET_PROGRAM; // the real binary

fs::path home() {
    return std::getenv("HOME");
}

// A file that can't be opened reads as an empty string, so polling may start before the file
// exists.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program that appends each of its arguments as a line to $BRINDLET_RECORD, in a folder
// whose name holds a blank and a "$".
fs::path recorder() {
    // Characters such as the blank and "$" must be quoted in a desktop entry's Exec line, so a
    // launch succeeds only if the entry's writer does that.
    const fs::path dir = home() / "bin a$b";
    fs::create_directories(dir);
    const fs::path script = dir / "recorder";
    // The temporary stream closes at the end of this statement, before the script is run; Linux
    // refuses to execute a file still open for writing. With no arguments, printf still writes one
    // empty line.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$BRINDLET_RECORD\"\n";
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Launches a desktop entry as the desktop would and returns what the recorder got.
std::string launched(const fs::path& entry, const std::vector<std::string>& uris) {
    const fs::path record = home() / "record.txt";
    // The script appends and the wait below looks for the file, so a record left by an earlier
    // launch would end the wait too soon and mix its lines in.
    fs::remove(record);
    ::setenv("BRINDLET_RECORD", record.c_str(), 1);
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info)
        return "unreadable entry";
    // The list borrows the strings in uris, which is why g_list_free releases only the nodes.
    GList* list = nullptr;
    for (const auto& uri : uris)
        list = g_list_append(list, const_cast<char*>(uri.c_str()));
    GError* error = nullptr;
    // On failure the error text takes the place of the record, so the caller's comparison fails
    // with the reason in its output.
    const bool started = g_app_info_launch_uris(G_APP_INFO(info), list, nullptr, &error);
    g_list_free(list);
    g_object_unref(info);
    if (!started) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    // The launch returns while the script may still be running. The closing newline shows that the
    // output has arrived; if it never comes, the default limit ends the wait and whatever is there
    // is returned.
    pump_until([&] { return fs::exists(record) && slurp(record).ends_with("\n"); });
    return slurp(record);
}

TEST(DesktopEntry, TheSchemeEntryHandsTheLinkToTheProgram) {
    const fs::path exe = recorder();
    const fs::path data_home = platform::user_folders()->data_home;
    ASSERT_TRUE(platform::linux_desktop::register_scheme_handler(exe, data_home, "/x/icon.png"));
    const fs::path entry = data_home / "applications" / "brindlet.desktop";
    // The link must come out as one unchanged argument, with nothing added before or after it.
    EXPECT_EQ(launched(entry, {"mailto:a@b.lt"}), "mailto:a@b.lt\n");
    EXPECT_NE(slurp(entry).find("Icon=/x/icon.png\n"), std::string::npos);

    // Asks GIO for the handlers of each scheme, which shows that the entry is found by type and
    // not just by its path.
    for (const char* type : {"x-scheme-handler/brindlet", "x-scheme-handler/mailto"}) {
        GList* apps = g_app_info_get_all_for_type(type);
        std::vector<std::string> ids;
        for (GList* a = apps; a; a = a->next)
            ids.emplace_back(g_app_info_get_id(G_APP_INFO(a->data)));
        g_list_free_full(apps, g_object_unref);
        EXPECT_NE(std::find(ids.begin(), ids.end(), "brindlet.desktop"), ids.end()) << type;
    }
}

TEST(DesktopEntry, AutostartStartsHiddenAndAnUnreadableEntryReadsOff) {
    platform::linux_desktop::XdgAutostart autostart(recorder(), {"--hidden"});
    EXPECT_EQ(autostart.is_enabled().value(), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(autostart.is_enabled().value(), true);
    const fs::path entry = platform::user_folders()->config_home / "autostart" / "brindlet.desktop";
    // Launched without links, the entry must pass the flag alone.
    EXPECT_EQ(launched(entry, {}), "--hidden\n");
    ASSERT_TRUE(autostart.disable());
    EXPECT_EQ(autostart.is_enabled().value(), false);

    // Where the folder is a file, nothing can be read (root reads any mode bits).
    fs::remove_all(entry.parent_path());
    // With a plain file in the folder's place, the lookup fails for a reason other than a missing
    // entry, and must still read as off rather than as an error. The file is removed afterwards so
    // that the folder can be made again.
    std::ofstream(entry.parent_path()) << "not a folder";
    EXPECT_EQ(autostart.is_enabled().value(), false);
    fs::remove(entry.parent_path());
}

// Returns the output with its newline, or the error text if the tool could not be run, so a
// comparison shows either one.
std::string default_mail_handler() {
    auto ran = platform::run_process({{"xdg-mime", "query", "default", "x-scheme-handler/mailto"},
                                      {},
                                      std::nullopt,
                                      std::nullopt,
                                      std::chrono::seconds(20)});
    return ran ? ran->out : ran.error();
}

// The reply is returned as soon as dispatch_or_reject does, so this suits only commands that
// answer before then; a later answer would write to a local that is gone.
cmd::Reply dispatched(std::string name) {
    cmd::Reply reply;
    cmd::dispatch_or_reject({std::move(name), "{}", "main", [&](cmd::Reply r) {
                                 reply = r;
                             }});
    return reply;
}

// Another mail program, sorting before ours in mimeinfo.cache, is the default at first.
TEST(DesktopEntry, SetMailtoDefaultMakesUsTheMailHandler) {
    ::unsetenv("XDG_CURRENT_DESKTOP"); // the desktop's own defaults stay out of the answer
    const auto folders = *platform::user_folders();
    const fs::path apps = folders.data_home / "applications";
    fs::create_directories(apps);
    std::ofstream(apps / "another.desktop") << "[Desktop Entry]\nType=Application\nName=Another\n"
                                               "Exec=/bin/true %u\n"
                                               "MimeType=x-scheme-handler/mailto;\n";
    fs::create_directories(folders.config_home);
    // Names the other program as the user's default, so the change made by the command can be
    // seen.
    std::ofstream(folders.config_home / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/mailto=another.desktop\n";
    // Without the old cache, finding our entry below proves that it was written by this
    // registration and not by an earlier test.
    fs::remove(apps / "mimeinfo.cache");
    mailto::register_url_handlers(home() / "icon.png");
    ASSERT_TRUE(pump_until([&] {
        return slurp(apps / "mimeinfo.cache").find("brindlet.desktop") != std::string::npos;
    }));
    // Registering makes us a possible handler but must leave the user's choice alone; only the
    // command may change it.
    ASSERT_EQ(default_mail_handler(), "another.desktop\n");

    platform::AppHandle app;
    // The context holds the address of a local, so it is cleared at the end of the test. The
    // checks in between are EXPECTs, which don't return early and skip that.
    cmd::set_command_context({&app, nullptr, nullptr});
    cmd::register_system_commands();
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::string path = std::getenv("PATH");
    fs::create_directories(home() / "no-tools");
    ::setenv("PATH", (home() / "no-tools").c_str(), 1);
    // PATH now names only an empty folder, so xdg-mime can't be found. It is restored right after,
    // because default_mail_handler needs the tool itself.
    const cmd::Reply missing = dispatched("set_mailto_default");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(missing.ok);
    // The reply is JSON, so the error message carries its own quotes, and a command without a
    // result answers null.
    EXPECT_EQ(missing.json, R"("xdg-mime: No such file or directory")");
    EXPECT_EQ(default_mail_handler(), "another.desktop\n");

    const cmd::Reply made = dispatched("set_mailto_default");
    EXPECT_TRUE(made.ok) << made.json;
    EXPECT_EQ(made.json, "null");
    EXPECT_EQ(default_mail_handler(), "brindlet.desktop\n");
    cmd::set_command_context({});
}

// This process is the first instance with the real SingleInstance and mailto handlers; the
// real program, started without a display, is the later launch.
class SecondLaunch : public ::testing::Test {
protected:
    // The order counts: the role of first instance is taken before any program is launched, and
    // listening starts last, when the window and the link handler that a launch needs are in
    // place.
    void SetUp() override {
        auto root = scratch_root();
        ASSERT_TRUE(root) << root.error();
        instance = platform::linux_desktop::SingleInstance::acquire(*root, {{"first"}, "/"});
        ASSERT_EQ(instance->role(), platform::linux_desktop::SingleInstance::Role::first);
        // Inside the fixture this name means the member that logs window calls, not the free
        // function that writes the script.
        windows = std::make_shared<platform::fake::FakeWindows>(recorder);
        platform::WindowConfig main;
        main.label = "main";
        ASSERT_TRUE(windows->create_window(main));
        app.windows = windows;
        auto links = std::make_shared<mailto::LaunchDeepLinks>(std::vector<std::string>{"first"});
        links->on_open_url(
            [this](const std::string& payload) { mailto::on_deep_link(app, payload); });
        app.deep_links = links;
        // The count rises after the handler has returned, so a test that sees it rise can go on to
        // read the links and the focus calls.
        instance->listen([this](platform::linux_desktop::Launch launch) {
            mailto::on_second_instance(app, launch.args);
            ++launches;
        });
    }

    // Runs the program with these arguments and no display; its exit status.
    int launch(const std::vector<std::string>& args) {
        std::vector<const char*> argv{program.c_str()};
        for (const auto& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
        // Without either display variable the child can't open a window, so a clean exit must come
        // from handing over its arguments.
        g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
        g_subprocess_launcher_unsetenv(launcher, "WAYLAND_DISPLAY");
        GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv.data(), nullptr);
        g_object_unref(launcher);
        if (!child)
            return -1;
        bool done = false;
        g_subprocess_wait_async(
            child, nullptr,
            [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
            &done);
        // Pumps the main loop instead of blocking on the child, so this process can go on serving
        // what runs from that loop.
        pump_until([&] { return done; }, std::chrono::seconds(30));
        // The exit status is valid only once the wait has completed, hence the test of done first.
        // A child that outlasts the limit or dies by a signal gives -1, as does one that never
        // started.
        const int status =
            done && g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1;
        g_object_unref(child);
        return status;
    }

    std::size_t focus_count() const {
        const auto calls = recorder.calls();
        return static_cast<std::size_t>(
            std::count(calls.begin(), calls.end(), "windows.focus main"));
    }

    std::unique_ptr<platform::linux_desktop::SingleInstance> instance;
    platform::fake::Recorder recorder;
    std::shared_ptr<platform::fake::FakeWindows> windows;
    platform::AppHandle app;
    int launches = 0;
};

// Each case is a real launch, checked for its exit status, the links queued here and the focus of
// the main window.
TEST_F(SecondLaunch, HandsOverItsArgumentsAndExits) {
    using Links = std::vector<std::string>;
    struct Case {
        std::vector<std::string> args;
        Links queued;
    } cases[] = {
        {{"mailto:a@b.lt?subject=Labas"},
         {"mailto:a@b.lt?subject=Labas", "mailto:a@b.lt?subject=Labas"}},
        {{"mailto:ą b@x.lt?subject=Laba diena"},
         {"mailto:ą b@x.lt?subject=Laba diena", "mailto:ą b@x.lt?subject=Laba diena"}},
        {{"brindlet://x"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // Both counters keep growing over the cases, so each case compares with the values from
        // just before its launch.
        const std::size_t focused = focus_count();
        const int before = launches;
        EXPECT_EQ(launch(c.args), 0) << c.args.size();
        // The child's exit does not prove that its message was handled here, so the queue is read
        // only after the count has risen.
        EXPECT_TRUE(pump_until([&] { return launches > before; }));
        EXPECT_EQ(mailto::take_mailto(), c.queued);
        // The first call must have emptied the queue, or its links would show up in the next case.
        EXPECT_EQ(mailto::take_mailto(), Links{});
        EXPECT_GT(focus_count(), focused) << "the main window comes forward";
    }
}

} // namespace
} // namespace brindlet::shell
