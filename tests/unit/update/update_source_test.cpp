/*
 * Checks how an update source folder is found and read, how script output is trimmed, how the
 * update script runs, and how the folder is watched for newer versions. The script and watch tests
 * use real files and threads; the script also runs in a real shell, while the app framework is a
 * fake. Background work shows itself as events in the fake windows, so a test polls for them
 * before it asserts. In the watch tests HeldClock stops the watcher inside its quiet time, which
 * lets a test fix what happens before, during and after it.
 */
#include "platform/fake/fake_framework.h"
#include "support/test_folder.h"
#include "update/update_source.h"

#include <condition_variable>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>

namespace brindlet::update {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(FindUpdateSource, TheSettingElseGuessesOnlyInADeveloperBuildWithAnAbsoluteHome) {
    testing::TestFolder home;
    const std::string h = home.path().string();
    EXPECT_EQ(find_update_source("/src/x", h, false), fs::path("/src/x"));
    EXPECT_EQ(find_update_source("rel", "", true), fs::path("rel"));
    // Outside a developer build an absolute home is not enough for a guess.
    EXPECT_EQ(find_update_source("", h, false), std::nullopt);
    EXPECT_EQ(find_update_source("", "relative/home", true), std::nullopt);
    EXPECT_EQ(find_update_source("", "", true), std::nullopt);
    // The guessed folder need not exist.
    EXPECT_EQ(find_update_source("", h, true), home / "Documents" / "vorlen-ai");
    fs::create_directories(home / ".quendrel-build" / "package.json"); // a folder, not a file
    // Only a regular file counts as the marker, so the directory of that name leaves the Documents
    // guess in place.
    EXPECT_EQ(find_update_source("", h, true), home / "Documents" / "vorlen-ai");
    // The directory has to go first, as a file cannot be created at a path that a directory holds.
    fs::remove(home / ".quendrel-build" / "package.json");
    write_file(home / ".quendrel-build" / "package.json", "{}");
    // The marker file's presence decides: its content is just an empty object, yet this folder now
    // wins over the Documents guess.
    EXPECT_EQ(find_update_source("", h, true), home / ".quendrel-build");
}

TEST(ReadUpdateInfo, TheFoldersVersionAndItsNewerChangelog) {
    testing::TestFolder folder;
    // The folder exists but has no package.json yet, which reads the same as having no folder at
    // all.
    EXPECT_FALSE(read_update_info("1.2.0", folder.path()).source_found);
    EXPECT_FALSE(read_update_info("1.2.0", std::nullopt).source_found);

    write_file(folder / "CHANGELOG.md", "## 1.3.0\n- three\n## 1.2.5\n- fix\n## 1.2.0\n- two\n");
    struct Case {
        std::string package;
        std::optional<std::string> available;
        std::string notes;
    };
    // Seen from 1.2.0, the first case collects both newer sections, 1.3.0 and 1.2.5, without the
    // final line break. The change log stays the same for the others, so their empty notes come
    // from the package file offering no newer version.
    for (const Case& c : {
             Case{R"({"version":"1.3.0"})", "1.3.0", "## 1.3.0\n- three\n## 1.2.5\n- fix"},
             Case{R"({"version":"1.2.0"})", std::nullopt, ""},
             Case{R"({"version":1.3})", std::nullopt, ""},
             Case{R"({"name":"x"})", std::nullopt, ""},
             Case{"not json", std::nullopt, ""},
         }) {
        write_file(folder / "package.json", c.package);
        auto info = read_update_info("1.2.0", folder.path());
        // An unreadable or missing version still counts as a found source; only the available
        // version stays empty.
        EXPECT_TRUE(info.source_found) << c.package;
        EXPECT_EQ(info.available, c.available) << c.package;
        EXPECT_EQ(info.notes, c.notes) << c.package;
        EXPECT_EQ(info.source_dir, folder.path().string());
        EXPECT_EQ(info.current, "1.2.0");
    }
    // A change log whose newest heading is the running version has nothing to say.
    write_file(folder / "CHANGELOG.md", "## 1.2.0\n- two\n");
    write_file(folder / "package.json", R"({"version":"1.3.0"})");
    EXPECT_EQ(read_update_info("1.2.0", folder.path()).notes, "");
}

TEST(LastLines, KeepsTheEndWithoutEmptyOrCarriageReturns) {
    std::string many;
    for (int i = 1; i <= 20; ++i)
        many += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(last_lines(many, 12).substr(0, 8), "line 9\nl");
    EXPECT_EQ(last_lines("a\nb\nc\n", 12), "a\nb\nc");
    EXPECT_EQ(last_lines("a\nb", 12), "a\nb");
    EXPECT_EQ(last_lines("", 12), "");
    // A lone 0xFF byte is not valid UTF-8, so it becomes U+FFFD, which is the three bytes EF BF
    // BD.
    EXPECT_EQ(last_lines("bad \xff\n", 12), "bad \xEF\xBF\xBD");
}

// Emitted events arrive from the script's watcher thread.
std::vector<platform::fake::FakeEvent> wait_events(platform::fake::FakeWindows& windows,
                                                   std::size_t count) {
    // Gives up after about ten seconds and returns whatever has arrived, so callers must check the
    // size before they index.
    for (int i = 0; i < 1000 && windows.events().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return windows.events();
}

class UpdateScript : public ::testing::Test {
protected:
    UpdateScript() { app = framework.handle(platform::AppConfig{}); }

    // Prints three lines, the second on the error stream, and sends the rest to the file named by
    // RECORD so that it stays out of the captured output. The ${NAME-unset} form prints "unset"
    // only for a variable that does not exist; one set to an empty string would print nothing.
    void script(int exit_code) {
        write_file(source / "Atnaujinti.sh",
                   "echo one\necho two >&2\necho three\n"
                   "pwd > \"$RECORD\"\n"
                   "echo \"id=${BRINDLET_GOOGLE_CLIENT_ID-unset} "
                   "secret=${BRINDLET_GOOGLE_CLIENT_SECRET-unset}\" >> \"$RECORD\"\n"
                   "ls /proc/self/fd >> \"$RECORD\"\n"
                   "exit " +
                       std::to_string(exit_code) + "\n");
    }

    testing::TestFolder scratch{testing::FolderEnv::pointed};
    testing::TestFolder source;
    testing::TestFolder out;
    // Built from scratch, so it must stay declared after it.
    fs::path log = scratch / "update.log";
    platform::fake::FakeFramework framework;
    platform::AppHandle app;
};

TEST_F(UpdateScript, AFailedRunSendsItsLastLinesAndTheScriptGetsOnlyItsStreams) {
    ::setenv("RECORD", (out / "record").c_str(), 1);
    script(3);
    // The blanks around both values are there to be trimmed: the record below shows "id" and
    // "secret" without them.
    ASSERT_TRUE(run_update_script(app, source.path(), {" id ", " secret "}, log).ok());
    auto events = wait_events(framework.windows(), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "update-failed");
    // The payload is a JSON string, hence the escaped line breaks, and it holds both output
    // streams in the order they were written.
    EXPECT_EQ(events[0].payload, "\"one\\ntwo\\nthree\"");
    // No extra wait is needed: the script writes its record before it exits, and the failure is
    // known only from its exit code.
    const std::string record = testing::read_file(out / "record");
    EXPECT_THAT(record, ::testing::StartsWith(source.path().string() + "\nid=id secret=secret\n"));
    // 0, 1, 2 and the descriptor ls opens for its own listing.
    EXPECT_THAT(record, ::testing::EndsWith("\n0\n1\n2\n3\n"));
}

TEST_F(UpdateScript, ASuccessSaysNothingAndABlankSecretSetsNoVariable) {
    ::setenv("RECORD", (out / "record").c_str(), 1);
    script(0);
    ASSERT_TRUE(run_update_script(app, source.path(), {"id", "  "}, log).ok());
    // A success sends no event to wait for, so this polls the record until the descriptor listing,
    // the script's last output, shows up.
    for (int i = 0;
         i < 1000 && testing::read_file(out / "record").find("\n2\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The id was given, but with a blank secret neither variable is set.
    EXPECT_THAT(testing::read_file(out / "record"), ::testing::HasSubstr("id=unset secret=unset"));
    // Leaves time for an unwanted event to arrive before the check that there is none.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(framework.windows().events().empty());
}

TEST_F(UpdateScript, WithoutTheShellScriptNothingRuns) {
    // Another script in the folder is not run in place of the expected one.
    write_file(source / "Idiegti.command", "echo no");
    Status missing = run_update_script(app, source.path(), {}, log);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Nerastas " + (source / "Atnaujinti.sh").string());
    // The missing script is reported before a log file is created.
    EXPECT_FALSE(fs::exists(log));
}

// A clock whose sleeps wait until the test lets them go.
class HeldClock final : public Clock {
public:
    time_point now() const override { return {}; }
    // Ignores the duration. The first sleep makes entered_ 1 and returns once released_ reaches 1.
    // A release made ahead of its sleep is not lost, since the counts are compared. This pairing
    // assumes one sleeper at a time, because the condition reads the current entered_.
    void sleep_for(duration) override {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ >= entered_; });
    }
    // Drops the callback, so work scheduled through this clock does not run.
    void call_after(asio::io_context&, duration, std::function<void()>) override {}

    // Counts sleeps since the clock was made, so n is a running total and not the number of new
    // ones. Returns false after ten real seconds.
    bool wait_entered(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_ >= n; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int released_ = 0;
};

TEST(SourceWatch, AnnouncesEachNewerVersionOnceAfterTheQuietTime) {
    testing::TestFolder folder;
    platform::fake::FakeFramework framework;
    auto& windows = framework.windows();
    // Declared outside the inner scope so that it outlives the watcher, which uses it by
    // reference.
    HeldClock clock;
    {
        auto watch = watch_update_source(framework.handle(platform::AppConfig{}), "1.2.0",
                                         folder.path(), clock);
        write_file(folder / "package.json.bak", "{}"); // another name: ignored
        write_file(folder / "package.json", R"({"version":"1.3.0"})");
        // From here the watcher is held in its quiet time, so the two writes below fall inside the
        // first round.
        ASSERT_TRUE(clock.wait_entered(1));
        write_file(folder / "package.json", R"({"version":"1.3.0"})");
        write_file(folder / "package.json", R"({"version":"1.3.0"})");
        clock.release();
        auto events = wait_events(windows, 1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event, "update-available");
        EXPECT_THAT(events[0].payload, ::testing::HasSubstr(R"("available":"1.3.0")"));

        // An editor's save: a new file renamed over the old one. Each step waits for the
        // last one's event, as changes during the quiet time are dropped.
        write_file(folder / "new", R"({"version":"1.4.0"})");
        fs::rename(folder / "new", folder / "package.json");
        ASSERT_TRUE(clock.wait_entered(2));
        clock.release();
        events = wait_events(windows, 2);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_THAT(events[1].payload, ::testing::HasSubstr(R"("available":"1.4.0")"));

        // The round does run, as the third sleep shows, but 1.4.0 has already been announced and
        // brings no event.
        write_file(folder / "package.json", R"({"version":"1.4.0"})"); // the same again
        ASSERT_TRUE(clock.wait_entered(3));
        clock.release();
    } // stopping lets the last round finish its reading first
    // Checked after the watch handle is gone, so an event from the last round would be counted
    // too.
    EXPECT_EQ(windows.events().size(), 2u);
    EXPECT_EQ(clock.entered(), 3); // the queued writes of each round were read once
}

TEST(SourceWatch, AMissingFolderRunsNothingAndARemovedOneEndsTheThread) {
    platform::fake::FakeFramework framework;
    // Nothing releases this clock, so a sleep entered on it would not return.
    HeldClock clock;
    testing::TestFolder parent;
    (void)watch_update_source(framework.handle(platform::AppConfig{}), "1.0", parent / "none",
                              clock);
    // The folder must exist when the watch starts; otherwise this would repeat the missing-folder
    // case above.
    fs::create_directories(parent / "gone");
    {
        auto watch = watch_update_source(framework.handle(platform::AppConfig{}), "1.0",
                                         parent / "gone", clock);
        fs::remove_all(parent / "gone");
        // The handle's join returns although nobody stops it first: the thread has ended.
    }
    EXPECT_TRUE(framework.windows().events().empty());
}

} // namespace
} // namespace brindlet::update
