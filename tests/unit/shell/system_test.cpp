/*
 * Tests the services around the app's shell: pasted files, scratch folders, start-up housekeeping,
 * link and search-path rules, tray texts and the commands that expose them. Files are real but lie
 * in temporary folders reached through environment variables, while autostart, opener and tray are
 * fakes. In the dispatch test JSON arguments go in by command name, reach a fake or a real
 * function, and come back as a JSON reply. HOME and the command context belong to the whole
 * process, so the tests that set them also put them back.
 */
#include "app/housekeeping.h"
#include "cmd/dispatch.h"
#include "cmd/system.h"
#include "platform/fake/fake_framework.h"
#include "shell/cli_path.h"
#include "shell/paste.h"
#include "shell/scratch.h"
#include "shell/toasts.h"
#include "support/test_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace brindlet {
namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Paste, NamesAndClashes) {
    // An empty name or one of nothing but dots becomes image.png. Slash, backslash, colon and
    // space each turn into an underscore, as does a byte that is not valid UTF-8, while valid
    // letters outside ASCII are kept.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"", "image.png"},
                 {"...", "image.png"},
                 {"a/b\\c:d e.png", "a_b_c_d_e.png"},
                 {"šaltinis.png", "šaltinis.png"},
                 {".hidden.", ".hidden."},
                 {"x\xff.png", "x_.png"},
                 {"日本.txt", "日本.txt"}};
    for (const auto& c : cases)
        EXPECT_EQ(shell::paste_file_name(c.name), c.expected) << c.name;
    // The number goes before the last extension only, hence "a.tar-2.gz". A leading or trailing
    // dot starts no extension, so those names get the number at the end.
    EXPECT_EQ(shell::numbered_name("clip.png", 2), "clip-2.png");
    EXPECT_EQ(shell::numbered_name(".bashrc", 3), ".bashrc-3");
    EXPECT_EQ(shell::numbered_name("a.tar.gz", 2), "a.tar-2.gz");
    // The slashes are gone after paste_file_name, so the result is a single name that cannot climb
    // out of its folder.
    EXPECT_EQ(shell::numbered_name(shell::paste_file_name("../../etc/x"), 2), ".._.._etc_x-2");
    EXPECT_EQ(shell::numbered_name(".hidden.", 2), ".hidden.-2");
}

TEST(Paste, SavesIntoThePrivateScratchFolderWithoutReplacing) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    auto first = shell::save_pasted_file("clip.png", "aGVsbG8=");
    ASSERT_TRUE(first) << first.error();
    // The same name again gets "-2", and both contents must survive.
    auto second = shell::save_pasted_file("clip.png", "d29ybGQ=");
    ASSERT_TRUE(second);
    const auto dir = folder.path() / "run" / "xq.brindlet.app" / "brindlet-paste";
    EXPECT_EQ(*first, (dir / "clip.png").string());
    EXPECT_EQ(*second, (dir / "clip-2.png").string());
    EXPECT_EQ(slurp(*first), "hello");
    EXPECT_EQ(slurp(*second), "world");
    // This is the first text without its closing "=": base64 with missing padding is refused.
    EXPECT_FALSE(shell::save_pasted_file("x", "aGVsbG8"));
}

TEST(Scratch, RefusesARootOthersCanReach) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    // A relative XDG_RUNTIME_DIR is not used; the root then goes below the temporary folder.
    auto root = shell::scratch_root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->parent_path(), folder.path() / "tmp");
    // One group-read bit on the existing root is enough for a refusal. The second call neither
    // repairs the mode nor picks another folder.
    std::filesystem::permissions(*root, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(shell::scratch_root());
}

TEST(Housekeeping, CleanUpRemovesOnlyTheScratchFoldersAndSparesANewPaste) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    auto root = *shell::scratch_root();
    for (auto name : shell::kScratchFolders)
        std::filesystem::create_directories(root / std::string(name) / "old");
    std::filesystem::create_directories(root / "keep-me");
    // The order matters: what exists at this call is removed by the later clean-up, and what is
    // pasted in between is spared. Without this step the clean-up could not tell the new paste
    // from the old folders.
    shell::retire_scratch_folders();
    auto fresh = shell::save_pasted_file("new.txt", "bmV3");
    ASSERT_TRUE(fresh);
    shell::cleanup_temp_folders();
    EXPECT_EQ(slurp(*fresh), "new");
    EXPECT_TRUE(std::filesystem::exists(root / "keep-me"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root))
        left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing. The exact list
    // also shows that no set-aside folder remains under another name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"brindlet-paste", "keep-me"}));
}

TEST(Housekeeping, MigratesTheFirstLegacyFolderOnce) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    const auto base = folder.path() / "share";
    std::filesystem::create_directories(base / "lt.tallory.brindlet" / "sub");
    std::ofstream(base / "lt.tallory.brindlet" / "sub" / "a.txt") << "A";
    // Links inside the legacy folder must not come along, since they may lead to files outside it.
    std::filesystem::create_symlink("/etc/hostname", base / "lt.tallory.brindlet" / "link");
    // A second legacy folder is there too, but only the first one found is taken and the two are
    // not merged, so b.txt must not appear.
    std::filesystem::create_directories(base / "lt.quenby.vorlenai");
    std::ofstream(base / "lt.quenby.vorlenai" / "b.txt") << "B";
    // This folder beside the target exists beforehand and must be gone afterwards.
    std::filesystem::create_directories(base / "target.kopijuojama" / "junk");
    app::migrate_legacy_data_folder(base / "target");
    EXPECT_EQ(slurp(base / "target" / "sub" / "a.txt"), "A");
    EXPECT_FALSE(std::filesystem::exists(base / "target" / "link"));
    EXPECT_FALSE(std::filesystem::exists(base / "target" / "b.txt"));
    EXPECT_FALSE(std::filesystem::exists(base / "target.kopijuojama"));
    // An existing target ends the migration at once, so data deleted since then does not come back
    // on the next start.
    std::filesystem::remove_all(base / "target" / "sub");
    app::migrate_legacy_data_folder(base / "target");
    EXPECT_FALSE(std::filesystem::exists(base / "target" / "sub"));
}

TEST(Housekeeping, ASymlinkedLegacyFolderIsPassedOverForTheNextOne) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    const auto base = folder.path() / "share";
    std::filesystem::create_directories(base / "elsewhere");
    std::ofstream(base / "elsewhere" / "a.txt") << "A";
    // The first candidate is a link to a real folder. Following it would bring in a.txt, so the
    // search has to go on to the second name.
    std::filesystem::create_directory_symlink(base / "elsewhere", base / "lt.tallory.brindlet");
    std::filesystem::create_directories(base / "lt.quenby.vorlenai");
    std::ofstream(base / "lt.quenby.vorlenai" / "b.txt") << "B";
    app::migrate_legacy_data_folder(base / "target");
    EXPECT_FALSE(std::filesystem::is_symlink(base / "target"));
    EXPECT_FALSE(std::filesystem::exists(base / "target" / "a.txt"));
    EXPECT_EQ(slurp(base / "target" / "b.txt"), "B");
    // The folder behind the link keeps its content.
    EXPECT_EQ(slurp(base / "elsewhere" / "a.txt"), "A");
}

// Each case is a launch-agent folder as an older version may have left it; the autostart entry is
// written again only when the legacy file was there or the current one points elsewhere.
TEST(Housekeeping, LegacyLaunchAgentsOnATemporaryHome) {
    struct Case {
        const char* name;
        bool legacy;
        const char* current; // null: no current file
        bool enabled;
    } cases[] = {
        {"nothing there", false, nullptr, false},
        {"current file for this build", false,
         "<string>/Applications/B.app/Contents/MacOS/Brindlet</string>", false},
        {"current file for another program", false, "<string>/opt/other</string>", true},
        {"legacy file only", true, nullptr, true},
        {"legacy beside a good current file", true, "<string>/Contents/MacOS/Brindlet</string>",
         true},
    };
    const char* old_home = std::getenv("HOME");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::optional<std::string> saved =
        old_home ? std::optional<std::string>(old_home) : std::nullopt;
    for (const auto& c : cases) {
        // Made inside the loop, so each case starts with an empty home.
        testing::TestFolder home;
        ::setenv("HOME", home.path().c_str(), 1);
        const auto agents = home.path() / "Library" / "LaunchAgents";
        std::filesystem::create_directories(agents);
        if (c.legacy)
            std::ofstream(agents / "Quendrel.plist") << "<plist/>";
        if (c.current)
            std::ofstream(agents / "Brindlet.plist") << c.current;
        platform::fake::Recorder recorder;
        platform::AppHandle handle;
        handle.autostart = std::make_shared<platform::fake::FakeAutostart>(recorder);
        app::remove_legacy_launch_agents(handle);
        EXPECT_FALSE(std::filesystem::exists(agents / "Quendrel.plist")) << c.name;
        // Comparing the whole list shows one enable and no other call, or no call at all.
        EXPECT_EQ(recorder.calls(), c.enabled ? std::vector<std::string>{"autostart.enable"}
                                              : std::vector<std::string>{})
            << c.name;
        if (c.current) {
            // The text is unchanged even where autostart was enabled: the function leaves the
            // current file to the autostart object, and here that is a fake.
            EXPECT_EQ(slurp(agents / "Brindlet.plist"), c.current) << c.name;
        }
    }
    // Without HOME nothing is looked at, so nothing is enabled.
    ::unsetenv("HOME");
    platform::fake::Recorder recorder;
    platform::AppHandle handle;
    handle.autostart = std::make_shared<platform::fake::FakeAutostart>(recorder);
    app::remove_legacy_launch_agents(handle);
    EXPECT_TRUE(recorder.calls().empty());
    // HOME was unset just above, so only a value that existed before needs to be put back.
    if (saved)
        ::setenv("HOME", saved->c_str(), 1);
}

TEST(SystemCommands, InlineBodies) {
    EXPECT_EQ(cmd::system_info(), "linux (x86_64)");
    testing::TestFolder folder{testing::FolderEnv::pointed};
    std::ofstream(folder.path() / "ten") << "0123456789";
    // A missing file counts as 0 instead of being left out, so sizes stay in step with the paths.
    EXPECT_EQ(cmd::file_sizes({(folder.path() / "ten").string(), "/no/such"}),
              (std::vector<std::uint64_t>{10, 0}));
    EXPECT_TRUE(cmd::file_sizes({}).empty());
    // The scheme is compared without regard to case and must open the text with its colon, so a
    // leading space or a bare "mailto" fails.
    for (const char* ok : {"HTTPS://x.lt", "http://x", "mailto:", "MailTo:a@b.lt"})
        EXPECT_TRUE(cmd::link_allowed(ok)) << ok;
    for (const char* bad :
         {" https://x.lt", "ftp://x", "file:///etc", "javascript:x", "mailto", ""})
        EXPECT_FALSE(cmd::link_allowed(bad)) << bad;
}

TEST(SystemCommands, SearchPath) {
    std::map<std::string, std::string> env;
    // env is captured by reference, so each assignment below changes what the same lookup returns.
    auto lookup = [&env](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    // The empty part and the relative "bin" are dropped, as both depend on the current folder. The
    // second /usr/bin goes as a duplicate, and /h/.local/bin keeps its place from PATH instead of
    // being added again with the other home folders.
    env = {{"HOME", "/h"}, {"PATH", "/usr/bin::bin:/h/.local/bin:/usr/bin"}};
    EXPECT_EQ(shell::compute_ai_cli_search_path(lookup),
              "/usr/bin:/h/.local/bin:/h/.claude/local:/h/.codex/bin:/h/.npm-global/bin");
    env = {{"PATH", "/usr/bin"}};
    EXPECT_EQ(shell::compute_ai_cli_search_path(lookup), "/usr/bin");
    // A colon in the home path would split into two entries once joined, so the result is empty
    // and even /usr/bin is given up.
    env = {{"HOME", "/h:x"}, {"PATH", "/usr/bin"}};
    EXPECT_EQ(shell::compute_ai_cli_search_path(lookup), "");
    // USERPROFILE serves as the home folder when HOME is not set.
    env = {{"USERPROFILE", "/u"}};
    EXPECT_EQ(shell::home_dir(lookup), "/u");
}

// Remembers the last texts and whether the unread icon is shown. Removing the icon leaves the
// texts as they were, so after that only present says anything.
class FakeTray final : public platform::Tray {
public:
    bool has_unread() override { return present; }
    Status set_unread(std::string_view t, std::string_view tip) override {
        present = true;
        title = t;
        tooltip = tip;
        return {};
    }
    void remove_unread() override { present = false; }
    bool present = false;
    std::string title, tooltip;
};

TEST(SystemCommands, TrayTexts) {
    platform::AppHandle app;
    auto tray = std::make_shared<FakeTray>();
    app.tray = tray;
    // A count of 0 still shows the icon with its tooltip; only a missing count removes it.
    ASSERT_TRUE(shell::set_tray_unread(app, 0u, std::nullopt));
    EXPECT_EQ(tray->title, "");
    EXPECT_EQ(tray->tooltip, "Brindlet – 0");
    // A given text takes the place of the count, so the 5 appears in neither the title nor the
    // tooltip.
    ASSERT_TRUE(shell::set_tray_unread(app, 5u, std::string("◷ 12:00")));
    EXPECT_EQ(tray->title, "◷ 12:00");
    EXPECT_EQ(tray->tooltip, "Brindlet – Focus ◷ 12:00");
    ASSERT_TRUE(shell::set_tray_unread(app, std::nullopt, std::nullopt));
    EXPECT_FALSE(tray->present);
    // The icon is already gone here, and removing it again still succeeds.
    EXPECT_TRUE(shell::set_tray_unread(app, std::nullopt, std::nullopt));
}

// Works only for commands that answer before dispatch_or_reject returns. The callback writes to a
// local variable by reference, so a later answer would be lost and would write to memory that is
// gone.
cmd::Reply call(platform::AppHandle&, std::string name, std::string args) {
    cmd::Reply reply;
    cmd::dispatch_or_reject({std::move(name), std::move(args), "main", [&](cmd::Reply r) {
                                 reply = r;
                             }});
    return reply;
}

TEST(SystemCommands, Dispatch) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    platform::fake::Recorder recorder;
    platform::AppHandle app;
    app.autostart = std::make_shared<platform::fake::FakeAutostart>(recorder);
    app.opener = std::make_shared<platform::fake::FakeOpener>(recorder);
    // Commands find the app through this context, so it must be set before the first call. It
    // holds a pointer to the local app and is cleared at the end of the test for that reason.
    cmd::set_command_context({&app, nullptr, nullptr});
    cmd::register_system_commands();

    auto bad = call(app, "set_autostart", "{}");
    EXPECT_FALSE(bad.ok);
    // Errors travel as JSON too, so the expected text includes the quotes of a JSON string.
    EXPECT_EQ(
        bad.json,
        R"("invalid args `enabled` for command `set_autostart`: command set_autostart missing required key enabled")");
    EXPECT_EQ(call(app, "set_autostart", R"({"enabled": true})").json, "null");
    // Reads the state left by the call before, so these two lines cannot change places.
    EXPECT_EQ(call(app, "get_autostart", "{}").json, "true");
    // The link rule turns this address down with an error text, while the upper-case scheme in the
    // next call passes.
    EXPECT_EQ(call(app, "open_link", R"({"url": "file:///x"})").json, R"("Nepalaikoma nuoroda")");
    EXPECT_EQ(call(app, "open_link", R"({"url": "HTTPS://x.lt"})").json, "null");
    EXPECT_EQ(call(app, "system_info", "{}").json, "\"linux (x86_64)\"");
    EXPECT_EQ(call(app, "mailto_default", "{}").json, "null");
    EXPECT_EQ(call(app, "reminders_list", "{}").json, "[]");
    auto pasted = call(app, "save_pasted_file", R"({"name": "a b.txt", "dataB64": "eA=="})");
    EXPECT_TRUE(pasted.ok);
    // Only the end of the path is looked for, because the folder before it differs on each run.
    // The space in the name has become an underscore.
    EXPECT_NE(pasted.json.find("a_b.txt"), std::string::npos);
    cmd::set_command_context({});
}

} // namespace
} // namespace brindlet
