/*
 * Tests the desktop platform layer without a real desktop. Folder lookups run against environment
 * variables that are changed for the length of a scope, shared state is looked up by its type, and
 * window calls go to a fake that records them in order.
 */
#include "platform/fake/fake_framework.h"
#include "platform/paths.h"
#include "platform/state_manager.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brindlet::platform {
namespace {

using ::testing::ElementsAre;

// Restores one environment variable when the test ends.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value);
    }
    // A variable that was unset before is unset again, rather than left as an empty string.
    ~EnvVar() { set(old_ ? old_->c_str() : nullptr); }

private:
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }
    // Not copied, so the name has to outlive this object; the tests pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(XdgPaths, UsesXdgFoldersAndFallsBackToHome) {
    EnvVar home("HOME", "/home/ona");
    EnvVar tmp("TMPDIR", "/run/scratch");
    {
        // The block ends the life of these two values, so the second half starts from its own
        // settings for the same variables.
        EnvVar data("XDG_DATA_HOME", "/x/data");
        EnvVar state("XDG_STATE_HOME", "/x/state");
        XdgPaths paths("xq.brindlet.app");
        EXPECT_EQ(paths.app_data_dir().value(), "/x/data/xq.brindlet.app");
        EXPECT_EQ(paths.app_local_data_dir().value(), "/x/state/xq.brindlet.app");
        EXPECT_EQ(paths.temp_dir().value(), "/run/scratch");
    }
    // Unset and relative values both mean the default under HOME.
    EnvVar data("XDG_DATA_HOME", nullptr);
    EnvVar state("XDG_STATE_HOME", "relative/state");
    XdgPaths paths("xq.brindlet.app");
    EXPECT_EQ(paths.app_data_dir().value(), "/home/ona/.local/share/xq.brindlet.app");
    EXPECT_EQ(paths.app_local_data_dir().value(), "/home/ona/.local/state/xq.brindlet.app");
}

TEST(XdgPaths, WithoutHomeOrXdgTheDataFolderDoesNotResolve) {
    EnvVar home("HOME", nullptr);
    EnvVar data("XDG_DATA_HOME", nullptr);
    EnvVar tmp("TMPDIR", nullptr);
    XdgPaths paths("xq.brindlet.app");
    // XDG_STATE_HOME is not cleared here, so nothing is claimed about the local data folder.
    EXPECT_FALSE(paths.app_data_dir().ok());
    EXPECT_EQ(temp_dir(), "/tmp");
}

TEST(StateManager, FirstValueOfATypeStays) {
    StateManager manager;
    EXPECT_EQ(manager.get<int>(), nullptr);
    EXPECT_TRUE(manager.manage(std::make_shared<int>(1)));
    // A second int is refused and the first stays, while a string has a slot of its own.
    EXPECT_FALSE(manager.manage(std::make_shared<int>(2)));
    EXPECT_TRUE(manager.manage(std::make_shared<std::string>("x")));
    EXPECT_EQ(*manager.get<int>(), 1);
    EXPECT_EQ(*manager.get<std::string>(), "x");
}

TEST(FocusMainWindow, ShowsUnminimisesAndFocusesInOrder) {
    fake::FakeFramework framework;
    auto& windows = framework.windows();
    focus_main_window(windows);
    EXPECT_TRUE(framework.recorder().calls().empty()) << "no main window, nothing asked";

    ASSERT_TRUE(windows.create_window({"main", "index.html", "Brindlet", 1, 1, 1, 1, false, {}}));
    windows.minimize("main");
    focus_main_window(windows);
    // The list has no entry for the minimize call above: the fake changes the window's state there
    // without recording a call.
    EXPECT_THAT(framework.recorder().calls(),
                ElementsAre("windows.create main visible=false", "windows.show main",
                            "windows.unminimize main", "windows.focus main"));
    auto main = windows.window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimized);
    EXPECT_TRUE(main->focused);
}

TEST(FakeWindows, EmitToAMissingWindowFailsAndIsNotDelivered) {
    fake::FakeFramework framework;
    auto& windows = framework.windows();
    EXPECT_FALSE(windows.emit("mailto", "\"x\"", "main").ok());
    ASSERT_TRUE(windows.create_window({"main", "index.html", "Brindlet", 1, 1, 1, 1, true, {}}));
    // A label can be taken once; a second window named main is refused.
    EXPECT_FALSE(windows.create_window({"main", "index.html", "Brindlet", 1, 1, 1, 1, true, {}}));
    EXPECT_TRUE(windows.emit("mail-changed", "null", std::nullopt).ok());
    // One event, not two: the failed emit to the missing window left no trace.
    ASSERT_EQ(windows.events().size(), 1u);
    EXPECT_EQ(windows.events()[0].event, "mail-changed");
    EXPECT_FALSE(windows.events()[0].target.has_value());
}

} // namespace
} // namespace brindlet::platform
