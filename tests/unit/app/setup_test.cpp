// Start-up against the fake framework: the order of the services and of the setup steps,
// the fatal and the ignored outcomes, and what the finished state holds.
#include "app/context.h"
#include "app/notification_identity.h"
#include "app/run.h"
#include "mailto/mailto.h"
#include "platform/config.h"
#include "platform/fake/fake_framework.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace brindlet::app {
namespace {

using brindlet::testing::TestFolder;
using brindlet::testing::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

// A fake framework whose folders live in a test folder, and a runtime whose clock stands
// still so the scheduler's pause never ends.
class Startup : public ::testing::Test {
protected:
    // Points the environment and the fake paths into the test folder before anything starts. The
    // last statement empties the mailto queue, which is reached without any app object, so links
    // left by an earlier test in this process cannot show up here.
    Startup() {
        // The scratch folders and desktop entries of start-up go into the test folder.
        ::setenv("TMPDIR", root.path().c_str(), 1);
        // The old values are copied, since the pointer from getenv may not survive a later setenv.
        // An empty optional records that the variable was not set at all, which differs from being
        // set to nothing.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            outer_env.emplace_back(name, std::getenv(name)
                                             ? std::optional<std::string>(std::getenv(name))
                                             : std::nullopt);
        ::setenv("HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "home" / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "home" / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root / "home" / "state").c_str(), 1);
        paths->data_dir = root / "data" / platform::kAppId;
        paths->local_data_dir = root / "state" / platform::kAppId;
        paths->temp = root.path();
        (void)mailto::take_mailto();
    }

    // The wait comes first, while the environment still points into the test folder and the folder
    // still exists; members are destroyed only after this body has run.
    ~Startup() override {
        wait_for_detached_writes();
        for (const auto& [name, value] : outer_env) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        if (outer_tmpdir)
            ::setenv("TMPDIR", outer_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // Runs the setup steps directly, without run_with. The step callback notes "setup N text" in
    // the same recorder the fake services write to, so one list shows both the steps and the
    // platform calls made between them.
    Status setup(std::vector<std::string> args = {"/usr/bin/brindlet"},
                 platform::AppConfig config = generated_context()) {
        auto& handle = framework.handle(std::move(config));
        App app{handle, std::move(args), runtime, [this](int step, std::string_view what) {
                    framework.recorder().note(fmt::format("setup {} {}", step, what));
                }};
        // Set before the call so that the destructor also waits after a setup that fails partway,
        // as the detached writes may have begun by then.
        started = true;
        return setup_app(app);
    }

    // Picks the step numbers out of the recorder: for "setup 8 resolve data folder" the text from
    // index 6 on is "8 resolve data folder", and stoi stops at the space. The trailing space in
    // the prefix leaves out the bare "setup" that run_with records.
    std::vector<int> steps_run() {
        std::vector<int> steps;
        for (const auto& call : framework.recorder().calls()) {
            if (call.starts_with("setup "))
                steps.push_back(std::stoi(call.substr(6)));
        }
        return steps;
    }

    // Start-up writes the notification icon and the desktop entry on detached threads; the test
    // folder goes only once they are there, so nothing is recreated after it.
    void wait_for_detached_writes() {
        // Without this, a test that never calls setup() would poll for files nobody writes.
        if (!started)
            return;
        const std::filesystem::path files[] = {
            notification_icon_path(root / "state" / platform::kAppId),
            root / "home" / "data" / "applications" / "mimeinfo.cache"};
        for (const auto& file : files) {
            // At most 500 pauses of 10 ms, so about five seconds per file. Running out of time is
            // not reported as a failure.
            for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Null until step 22 hands the state to the framework, so a null result also tells that setup
    // stopped before that step.
    std::shared_ptr<state::AppState> state() {
        return framework.handle().state->get<state::AppState>();
    }

    // Member initializers run before the constructor body, so this reads TMPDIR while it still has
    // its outer value.
    std::optional<std::string> outer_tmpdir = [] {
        const char* value = std::getenv("TMPDIR");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }();
    std::vector<std::pair<std::string, std::optional<std::string>>> outer_env;
    bool started = false;
    // The order of these members matters: they are destroyed from the bottom up, so the runtime
    // goes before the clock it points to and before the framework, and the folder goes after all
    // of them.
    TestFolder root;
    std::shared_ptr<platform::fake::FakePaths> paths =
        std::make_shared<platform::fake::FakePaths>();
    platform::fake::FakeFramework framework{paths};
    ManualClock clock;
    Runtime runtime{RuntimeOptions{2, 2, &clock}};
};

// The expected steps of a run that ends at the given one: one_to(3) is 1, 2, 3. Comparing against
// it shows that no step was skipped and none ran after the failure.
std::vector<int> one_to(int last) {
    std::vector<int> steps;
    for (int i = 1; i <= last; ++i)
        steps.push_back(i);
    return steps;
}

// ElementsAre matches the whole list, so a new step or an extra recorded platform call has to be
// added here in its place. Each step is noted before its work: step 2 comes ahead of the listener
// call it makes.
TEST_F(Startup, RunsEverySetupStepInOrder) {
    ASSERT_TRUE(setup());
    EXPECT_THAT(
        framework.recorder().calls(),
        ElementsAre("setup 1 remove_legacy_launch_agents", "setup 2 deep link listener",
                    "deep_links.on_open_url", "setup 3 launch deep links", "deep_links.get_current",
                    "setup 4 command-line mailto links", "setup 5 register_url_handlers",
                    "setup 6 register_notification_identity", "setup 7 notification app id",
                    "setup 8 resolve data folder", "setup 9 create data folder",
                    "setup 10 init_log", "setup 11 cleanup_temp_folders",
                    "setup 12 dictionary folder", "setup 13 migrate data folder",
                    "setup 14 migrate local data folder", "setup 15 create data folder",
                    "setup 16 secrets path", "setup 17 open_db", "setup 18 load_store",
                    "setup 19 AppState", "setup 20 activate_account",
                    "setup 21 watch_update_source", "setup 22 manage AppState", "setup 23 hidden",
                    "setup 24 main window", "windows.create main visible=true",
                    "setup 25 start_idle_supervisor", "setup 26 scheduler_loop", "setup 27 done"));

    auto data = root / "data" / platform::kAppId;
    EXPECT_TRUE(std::filesystem::exists(data / "vorlen.sqlite3"));
    auto s = state();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data_dir, data);
    EXPECT_EQ(s->store.active, "main");
    // The active database is the same object as the main one, and the main account has no entry in
    // account_dbs.
    EXPECT_EQ(s->active_db, s->main_db);
    EXPECT_TRUE(s->account_dbs.empty());
    ASSERT_NE(state::secrets_path_slot().get(), nullptr);
    EXPECT_EQ(state::secrets_path_slot().get()->filename(), "secrets.json");
    ASSERT_NE(state::dictionary_dir_slot().get(), nullptr);
    EXPECT_EQ(state::dictionary_dir_slot().get()->filename(), "dict");
    EXPECT_FALSE(std::filesystem::exists(data / "dict")) << "the dictionary folder is not made";

    auto main = framework.windows().window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->config.url, "index.html");
    EXPECT_EQ(main->config.title, "Brindlet");
    EXPECT_EQ(main->config.width, 1320);
    EXPECT_EQ(main->config.height, 820);
    EXPECT_EQ(main->config.min_width, 960);
    EXPECT_EQ(main->config.min_height, 600);
}

TEST_F(Startup, ADataFolderThatCannotBeResolvedFailsAtStep8) {
    paths->data_dir.reset();
    auto result = setup();
    ASSERT_FALSE(result);
    // The failing step is in the list because it is noted before it is tried.
    EXPECT_EQ(steps_run(), one_to(8));
    EXPECT_EQ(state(), nullptr);
}

TEST_F(Startup, ADataFolderThatCannotBeCreatedFailsAtStep15AfterStep9IgnoredIt) {
    // A plain file as the parent makes creating the data folder fail with "not a directory". Step
    // 9 meets the same failure and setup goes on; step 15 is the one that returns it.
    write_file(root / "blocker", "a file, not a folder");
    paths->data_dir = root / "blocker" / platform::kAppId;
    auto result = setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_EQ(steps_run(), one_to(15));
}

TEST_F(Startup, AMainDatabaseThatCannotBeOpenedFailsAtStep17WithItsText) {
    // A folder under the database's file name lets the folder steps succeed but cannot be opened
    // as a database. Only the start of the error text is compared below.
    std::filesystem::create_directories(*paths->data_dir / "vorlen.sqlite3");
    auto result = setup();
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("DB klaida: "));
    EXPECT_EQ(steps_run(), one_to(17));
    EXPECT_EQ(state(), nullptr);
}

TEST_F(Startup, AMainWindowThatCannotBeCreatedFailsAtStep24WithTheHostText) {
    framework.windows().fail_next_create("no display");
    auto result = setup();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "no display");
    EXPECT_EQ(steps_run(), one_to(24));
    EXPECT_NE(state(), nullptr) << "the state was handed over before the window";
}

TEST_F(Startup, HiddenOnlyForTheExactArgumentAnywhere) {
    struct Case {
        std::vector<std::string> args;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {{"/usr/bin/brindlet"}, false},
        {{"/usr/bin/brindlet", "--hidden"}, true},
        {{"/usr/bin/brindlet", "mailto:a@b.lt", "--hidden"}, true},
        {{"--hidden"}, true}, // the program path counts too
        {{"/usr/bin/brindlet", "--Hidden"}, false},
        {{"/usr/bin/brindlet", "-hidden"}, false},
        {{"/usr/bin/brindlet", "--hidden "}, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own framework, so the window and state of the case before cannot
        // answer for it. The paths are shared, so later cases start on the data folder the first
        // one made.
        platform::fake::FakeFramework fresh{paths};
        // The last member, the step callback, is left empty here; setup_app runs without one.
        App app{fresh.handle(generated_context()), c.args, runtime, {}};
        ASSERT_TRUE(setup_app(app));
        auto main = fresh.windows().window("main");
        // A hidden start still creates the window; only its visibility differs.
        ASSERT_TRUE(main);
        EXPECT_EQ(main->visible, !c.hidden) << fmt::format("{}", fmt::join(c.args, " "));
    }
}

TEST_F(Startup, AStoredActiveAccountThatDoesNotExistLeavesMainActive) {
    auto data = *paths->data_dir;
    std::filesystem::create_directories(data);
    // The file names a7 as active but lists only main. Setup falls back to main instead of
    // failing.
    write_file(data / "accounts.json",
               R"({"active":"a7","accounts":[{"id":"main","kind":"gmail","email":"",)"
               R"("name":"","db_file":"vorlen.sqlite3","imap":null}]})");
    ASSERT_TRUE(setup());
    auto s = state();
    EXPECT_EQ(s->store.active, "main");
    EXPECT_EQ(s->active_db, s->main_db);
}

TEST_F(Startup, WithoutAConfiguredWindowTheSupervisorAndSchedulerStillStart) {
    auto config = generated_context();
    config.windows.clear();
    ASSERT_TRUE(setup({"/usr/bin/brindlet"}, config));
    EXPECT_FALSE(framework.windows().window("main"));
    auto calls = framework.recorder().calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& c) { return c.starts_with("windows."); }),
              0);
    // Step 24 is still noted although it creates nothing, so the list runs through to 27.
    EXPECT_EQ(steps_run(), one_to(27));
}

TEST_F(Startup, MailtoLinksFromTheLaunchWaitInTheQueue) {
    // These links are read at step 3 and the command line at step 4, which sets the order in the
    // queue. The brindlet link, the bare "mailto:" and the option are dropped; the repeated
    // address and the upper-case scheme are kept as given.
    framework.deep_links().start_urls = {"mailto:ona@pastas.lt", "brindlet://open"};
    ASSERT_TRUE(setup({"/usr/bin/brindlet", "MAILTO:jonas@pastas.lt", "mailto:", "--hidden",
                       "mailto:ona@pastas.lt"}));
    EXPECT_THAT(mailto::take_mailto(), ElementsAre("mailto:ona@pastas.lt", "MAILTO:jonas@pastas.lt",
                                                   "mailto:ona@pastas.lt"));
    EXPECT_TRUE(mailto::take_mailto().empty());
    EXPECT_TRUE(framework.windows().events().empty()) << "no window existed to signal";
}

// The whole program on the fake framework: services in order, then the setup hook.
class Program : public Startup {};

TEST_F(Program, AddsTheServicesAndHandlersInOrderThenRunsSetup) {
    ASSERT_EQ(run_with(framework, {"/usr/bin/brindlet"}), 0);
    auto calls = framework.recorder().calls();
    // Guards the iterator arithmetic and the index 12 below, which would otherwise read past a
    // shorter list.
    ASSERT_GE(calls.size(), 13u);
    EXPECT_THAT(
        std::vector<std::string>(calls.begin(), calls.begin() + 12),
        ElementsAreArray({"add single_instance", "add updater", "add autostart --hidden",
                          "add deep_links", "add opener", "add dialogs", "add notifications",
                          "on_window_event", "setup", "invoke_handler", "build", "run"}));
    // The "setup" among the first twelve is only the hook being registered. The hook itself runs
    // after "run", and this is the first call it makes; no step notes appear in between, unlike
    // with the fixture's setup().
    EXPECT_EQ(calls[12], "deep_links.on_open_url");
    EXPECT_TRUE(framework.windows().window("main"));
}

// The main window has the guard every other window of the program has.
TEST_F(Program, TheMainWindowKeepsItsOwnPagesAndOpensOtherLinksInTheBrowser) {
    ASSERT_EQ(run_with(framework, {"/usr/bin/brindlet"}), 0);
    auto main = framework.windows().window("main");
    ASSERT_TRUE(main);
    const auto& allow = main->config.guard.allow_navigation;
    ASSERT_TRUE(allow);
    // Remembers how long the list was, so that only calls made by the guard are compared below.
    const auto before = framework.recorder().calls().size();
    EXPECT_TRUE(allow(std::string(platform::kPageOrigin) + "/index.html"));
    EXPECT_TRUE(allow(fmt::format("https://{}.localhost/index.html", platform::kPageScheme)));
    // Both links are refused, but only the web link is passed to the opener, with its spelling
    // unchanged. The file link is refused without being opened anywhere.
    EXPECT_FALSE(allow("HTTPS://example.com/a"));
    EXPECT_FALSE(allow("file:///etc/passwd"));
    const auto calls = framework.recorder().calls();
    EXPECT_THAT(
        std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
        ElementsAre("opener.open_url HTTPS://example.com/a"));
}

TEST_F(Program, ClosingMainHidesItWhileOtherWindowsClose) {
    ASSERT_EQ(run_with(framework, {"/usr/bin/brindlet"}), 0);
    // Closing main leaves the window in place and only hides it, so a later launch can show it
    // again; the second window below is really gone after its close request.
    framework.request_close("main");
    auto main = framework.windows().window("main");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->visible);

    ASSERT_TRUE(framework.windows().create_window(
        {"pop-thread-t1", "index.html?w=thread&id=t1", "Brindlet", 900, 820, 560, 420, true, {}}));
    framework.request_close("pop-thread-t1");
    EXPECT_FALSE(framework.windows().window("pop-thread-t1"));
}

TEST_F(Program, PageCallsReachTheDispatcher) {
    ASSERT_EQ(run_with(framework, {"/usr/bin/brindlet"}), 0);
    std::vector<std::pair<bool, std::string>> replies;
    auto record = [&replies](bool ok, std::string json) {
        replies.emplace_back(ok, json);
    };
    framework.invoke({"log_client", R"({"level":"warn","msg":"iš puslapio"})", "main", record});
    framework.invoke({"no_such_command", "{}", "main", record});
    framework.invoke({"take_mailto", "{}", "main", record});
    // All three replies are there without any waiting, so these commands answer before invoke
    // returns.
    ASSERT_EQ(replies.size(), 3u);
    // Replies are JSON text: a command without a result gives null, and an error is a JSON string
    // with its quotes.
    EXPECT_EQ(replies[0], std::make_pair(true, std::string("null")));
    EXPECT_EQ(replies[1],
              std::make_pair(false, std::string("\"Command no_such_command not found\"")));
    EXPECT_EQ(replies[2], std::make_pair(true, std::string("[]")));
}

TEST(MailtoLink, SchemeInAnyCaseAndSomethingAfterIt) {
    EXPECT_TRUE(mailto::is_mailto_link("mailto:a@b.lt"));
    EXPECT_TRUE(mailto::is_mailto_link("MailTo:a"));
    EXPECT_FALSE(mailto::is_mailto_link("mailto:"));
    EXPECT_FALSE(mailto::is_mailto_link("mailto"));
    EXPECT_FALSE(mailto::is_mailto_link("xmailto:a@b.lt"));
    EXPECT_FALSE(mailto::is_mailto_link("brindlet://open"));
}

TEST_F(Program, LaterLaunchesAndDeepLinksReachTheQueueAndTheMainWindow) {
    ASSERT_EQ(run_with(framework, {"/usr/bin/brindlet", "--hidden"}), 0);
    // The first argument is the program path, so this launch brings no link; it shows the hidden
    // window and queues nothing.
    framework.second_launch({"/usr/bin/brindlet"}, "/home/ona");
    EXPECT_TRUE(framework.windows().window("main")->visible) << "a bare launch brings it back";
    EXPECT_TRUE(mailto::take_mailto().empty());

    framework.second_launch({"/usr/bin/brindlet", "mailto:ona@pastas.lt"}, "/");
    framework.deep_links().deliver(R"(["brindlet://open", "MAILTO:jonas@pastas.lt"])");
    framework.deep_links().deliver(R"({"not": "a list"})");
    // One element that is not a string makes the whole list void, so even the valid link beside it
    // is not queued.
    framework.deep_links().deliver(R"(["mailto:x@y.lt", 5])");
    EXPECT_THAT(mailto::take_mailto(),
                ElementsAre("mailto:ona@pastas.lt", "MAILTO:jonas@pastas.lt"));
    auto events = framework.windows().events();
    // One event for each queued link, now that a main window exists to receive them; links from
    // the first launch are only queued.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "mailto");
    EXPECT_EQ(events[0].payload, "\"mailto:ona@pastas.lt\"");
    EXPECT_EQ(events[0].target, "main");
}

} // namespace
} // namespace brindlet::app
