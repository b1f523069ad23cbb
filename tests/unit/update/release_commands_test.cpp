/*
 * Runs check_update and install_release against a fake framework. A test sets the offer or a
 * failure text on the fake updater, calls the command, and then reads the effects from the
 * recorder: updater calls, notifications and update-failed events. Settings live in a database in
 * a temporary folder, and the answer to a check is kept in a cache whose clock moves only when a
 * test advances it. That cache is why many checks here are forced.
 */
#include "accounts/store.h"
#include "cmd/updates/release.h"
#include "db/settings.h"
#include "platform/fake/fake_framework.h"
#include "shell/localize.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::cmd {
namespace {

using platform::Release;
using ::testing::HasSubstr;

class ReleaseCommands : public ::testing::Test {
protected:
    // 1.2.0 is the running version that the offers in the tests are compared with.
    ReleaseCommands() {
        platform::AppConfig config;
        config.identifier = "xq.brindlet.test";
        config.version = "1.2.0";
        framework.handle(config);
        auto main = db::open_db(dir / "vorlen.sqlite3");
        EXPECT_TRUE(main.ok());
        state = state::make_app_state(*main, accounts::load_store(dir.path()), dir.path());
    }

    platform::AppHandle& app() { return framework.handle(); }
    platform::fake::FakeUpdater& updater() { return framework.updater(); }

    // A short prefix such as "notifications.show" counts the calls with any text; a longer one
    // that includes the text counts just that message.
    long count(std::string_view prefix) {
        // One local copy supplies both iterators, which must belong to the same container.
        auto calls = framework.recorder().calls();
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.starts_with(prefix); });
    }

    // For checks that should succeed. On an error it records the failure and returns an empty
    // record so the test can go on; a test that expects an error calls check_update itself.
    records::UpdateInfo check(bool force) {
        auto info = check_update(app(), *state, cache, force);
        EXPECT_TRUE(info.ok()) << info.error();
        return info.ok() ? *info : records::UpdateInfo{};
    }

    std::vector<std::string> failures() {
        std::vector<std::string> out;
        for (const auto& e : framework.windows().events())
            if (e.event == "update-failed")
                out.push_back(e.payload);
        return out;
    }

    // Declared first and so destroyed last: the folder must outlive the state, whose database file
    // lies in it.
    testing::TestFolder dir;
    platform::fake::FakeFramework framework;
    std::shared_ptr<state::AppState> state;
    // Must stay above the cache, which is built from it and would otherwise take a clock that does
    // not exist yet.
    ManualClock clock;
    update::ReleaseCheckCache cache{clock};
};

TEST_F(ReleaseCommands, ANewerReleaseIsAnnouncedOncePerVersion) {
    // The notes hold a section for the running 1.2.0 as well; the answer keeps just the part newer
    // than that.
    updater().offer = Release{"1.3.0", "## 1.3.0\n- three\n## 1.2.0\n- two", {}, {}, 0};
    auto first = check(true);
    EXPECT_EQ(first.available, "1.3.0");
    EXPECT_EQ(first.notes, "## 1.3.0\n- three");
    EXPECT_EQ(first.current, "1.2.0");
    EXPECT_FALSE(first.source_found);
    EXPECT_EQ(count("notifications.show Yra nauja Brindlet versija 1.3.0"), 1);
    // The announced version is stored as a setting, and this is what keeps the next check for
    // 1.3.0 silent.
    EXPECT_EQ(db::db_get_setting(*state->main_db, "update_notified"), "1.3.0");

    check(true);
    EXPECT_EQ(count("notifications.show"), 1);

    // The forced check is needed here: an unforced one would be answered from the cache for a
    // while.
    updater().offer = Release{"1.4.0", "no headings", {}, {}, 0};
    auto later = check(true);
    EXPECT_EQ(later.notes, "no headings"); // nothing newer in the notes: the notes whole
    EXPECT_EQ(count("notifications.show"), 2);
}

TEST_F(ReleaseCommands, TwoChecksAtOnceShowOneNotification) {
    updater().offer = Release{"1.3.0", std::nullopt, {}, {}, 0};
    // Both threads ask about the same new version, and whichever comes second must find it already
    // announced. The join comes before the count, so neither can still be about to notify.
    std::thread other([&] { (void)check_update(app(), *state, cache, true); });
    check(true);
    other.join();
    EXPECT_EQ(count("notifications.show"), 1);
}

TEST_F(ReleaseCommands, ReleasesThatAreNotNewerOrLackThisPlatformGiveNull) {
    // The same version, an older one, and a pre-release, which ranks below its final version, so
    // 1.2.0-rc1 is older than 1.2.0.
    for (const char* version : {"1.2.0", "1.1.0", "1.2.0-rc1"}) {
        updater().offer = Release{version, "x", {}, {}, 0};
        EXPECT_EQ(check(true).available, std::nullopt) << version;
    }
    updater().offer.reset();
    // A failure that mentions the platforms means there is no package for this system. It counts
    // as "no update" even when forced, whereas a forced "HTTP 500" is an error.
    updater().check_failure = "the release manifest's platforms have no linux-x86_64";
    EXPECT_EQ(check(true).available, std::nullopt);
    EXPECT_EQ(count("notifications.show"), 0);
}

TEST_F(ReleaseCommands, AnUnforcedFailureIsCachedForSixHundredSeconds) {
    updater().check_failure = "HTTP 500";
    // Unforced, the failure is hidden and looks like "no update", so a background check does not
    // disturb the user.
    EXPECT_EQ(check(false).available, std::nullopt);
    EXPECT_EQ(count("updater.check"), 1);
    // 599,999 ms is the last moment inside the window; one more millisecond makes 600,000, and the
    // updater is asked again.
    clock.advance(std::chrono::milliseconds(599'999));
    check(false);
    EXPECT_EQ(count("updater.check"), 1);
    clock.advance(std::chrono::milliseconds(1));
    check(false);
    EXPECT_EQ(count("updater.check"), 2);

    // A forced failure fails and keeps the slot: the next unforced check asks nobody.
    auto forced = check_update(app(), *state, cache, true);
    ASSERT_FALSE(forced.ok());
    EXPECT_EQ(forced.error(), "Nepavyko patikrinti atnaujinimų: HTTP 500");
    check(false);
    // Two unforced questions and the forced one make three; the last unforced check adds none.
    EXPECT_EQ(count("updater.check"), 3);
}

TEST_F(ReleaseCommands, ACachedReleaseIsStillAnsweredWithinTheWindow) {
    updater().offer = Release{"1.3.0", "n", {}, {}, 0};
    check(false);
    // With the offer gone and the clock standing still, 1.3.0 can only come from the cache.
    updater().offer.reset();
    EXPECT_EQ(check(false).available, "1.3.0");
    EXPECT_EQ(count("updater.check"), 1);
}

TEST_F(ReleaseCommands, TheDeveloperFolderAnswersEvenWhenForced) {
    testing::TestFolder source;
    // The version is a number, not a text. The folder still qualifies as the source, but there is
    // no version to offer.
    testing::write_file(source / "package.json", R"({"version": 7})");
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "source_dir", source.path().string()).ok());
    auto info = check(true);
    EXPECT_TRUE(info.source_found);
    EXPECT_EQ(info.available, std::nullopt);
    EXPECT_EQ(info.source_dir, source.path().string());
    EXPECT_EQ(count("updater.check"), 0);

    // Without a package.json the folder does not qualify: the release server answers.
    std::filesystem::remove(source / "package.json");
    EXPECT_FALSE(check(true).source_found);
    EXPECT_EQ(count("updater.check"), 1);
}

TEST_F(ReleaseCommands, InstallFailuresArriveAsUpdateFailedTexts) {
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "ui_lang", "en").ok());
    // The language must be set first: the texts are taken here, and the installs below use this
    // copy.
    const UpdateTexts texts = update_texts(*state);
    EXPECT_EQ(texts.nothing_newer, "There's no newer version");

    // Each install changes the fake so that it fails at a later step: no offer, a failed check,
    // then two failed installs. The expected list depends on this order.
    install_release(app(), texts); // nothing offered
    updater().check_failure = "HTTP 500";
    install_release(app(), texts);
    updater().check_failure.reset();
    updater().offer = Release{"1.3.0", {}, {}, {}, 0};
    // Written with a capital S: the word is matched without regard to case, and the whole error is
    // replaced by the bad-signature text.
    updater().install_failure = "The Signature is not valid";
    install_release(app(), texts);
    // The error itself contains "{0}". It must reach the user as it stands and not be taken for a
    // placeholder.
    updater().install_failure = "create: No such file {0}";
    install_release(app(), texts);
    // Payloads are JSON strings, so the quotation marks are part of each expected text.
    EXPECT_THAT(failures(),
                ::testing::ElementsAre(
                    "\"There's no newer version\"", "\"Couldn't check for the update: HTTP 500\"",
                    "\"" + texts.bad_signature + "\"",
                    "\"Couldn't install the update: create: No such file {0}\""));
    EXPECT_THAT(texts.bad_signature, HasSubstr("(the signature doesn't match)"));
    // The site address can be empty in a build, and an empty needle would match any text.
    if (!shell::site_url().empty()) {
        EXPECT_THAT(texts.bad_signature, HasSubstr(std::string(shell::site_url())));
    }
    EXPECT_EQ(count("updater.restart"), 0);
}

TEST_F(ReleaseCommands, LithuanianTextsByDefault) {
    // No language is set in the fresh database. The "{0}" stays in these templates until a failure
    // fills it in.
    const UpdateTexts texts = update_texts(*state);
    EXPECT_EQ(texts.check_failed, "Nepavyko patikrinti atnaujinimo: {0}");
    EXPECT_EQ(texts.nothing_newer, "Naujesnės versijos nėra");
    EXPECT_EQ(texts.install_failed, "Nepavyko įdiegti atnaujinimo: {0}");
    EXPECT_THAT(texts.bad_signature, HasSubstr("(parašas nesutampa)"));
}

TEST_F(ReleaseCommands, AnInstalledReleaseRestarts) {
    // Set before EXPECT_EXIT, which runs the install in a child process; calls recorded there do
    // not reach this one.
    updater().offer = Release{"1.3.0", {}, {}, {}, 0};
    // The fake's restart ends the process with 0, as the real one never returns.
    EXPECT_EXIT(install_release(app(), update_texts(*state)), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace brindlet::cmd
