/*
 * Runs the account commands on the fixture's state, secret store and folder, then checks what each
 * one left in memory, on disk and among the secrets. The store begins with the single account
 * main, so the first account a test adds sits at index 1. Failures are matched by their exact
 * Lithuanian text, so rewording a message breaks these tests. Commands that must survive a restart
 * are checked by loading the store again from the folder.
 */
#include "accounts/store.h"
#include "cmd/accounts/accounts.h"
#include "db/settings.h"
#include "log/log.h"
#include "ms_auth/token_cache.h"
#include "platform/fake/fake_framework.h"
#include "unit/store/store_env.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace brindlet::cmd::accounts_cmd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;

class AccountCommands : public testing::StoreEnv {
protected:
    // The id is copied, not moved, into the account because it is read again to derive the
    // database file name.
    Account gmail(std::string id, std::string email) {
        Account a;
        a.id = id;
        a.email = std::move(email);
        a.db_file = accounts::account_db_file(id);
        return a;
    }
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next line of a test runs.
    void touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
    // Keeps store order, so comparisons with it check the order of accounts as well as which ones
    // remain.
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const Account& a : state->store.accounts)
            out.push_back(a.id);
        return out;
    }
};

TEST_F(AccountCommands, TheListHidesASignedOutMainBesideOthers) {
    // Main has no address yet, but it is still listed when it is the only account, so the list is
    // not empty.
    json only_main = json::parse(list_accounts(*state));
    EXPECT_EQ(only_main["accounts"].size(), 1u);

    add_account(gmail("a1", "a@x.lt"));
    json listed = json::parse(list_accounts(*state));
    // Main stays active while hidden, so the active id need not be among the listed accounts.
    EXPECT_EQ(listed["active"], "main");
    ASSERT_EQ(listed["accounts"].size(), 1u);
    EXPECT_EQ(listed["accounts"][0]["id"], "a1");

    // An address brings main back, and in first place, ahead of a1.
    set_main("account_email", "me@x.lt");
    EXPECT_EQ(json::parse(list_accounts(*state))["accounts"][0]["email"], "me@x.lt");
}

TEST_F(AccountCommands, EditsAndSwitching) {
    add_account(gmail("a1", "a@x.lt"));
    add_account(gmail("a2", "b@x.lt"));
    // Each value breaks the form in its own way: no hash sign, five digits, seven digits, and six
    // characters with one that is not hexadecimal.
    for (const char* bad : {"red", "#12345", "#1234567", "#12345g"})
        EXPECT_EQ(set_account_color(*state, "a1", bad).error(), "Neteisinga spalva") << bad;
    // Outer spaces are trimmed before the check, and the letter case is stored as given.
    ASSERT_TRUE(set_account_color(*state, "a1", "  #A0b1C2 "));
    EXPECT_EQ(state->store.accounts[1].color, "#A0b1C2");
    ASSERT_TRUE(set_account_name(*state, "a1", "  Darbas \n"));
    EXPECT_EQ(state->store.accounts[1].name, "Darbas");
    EXPECT_EQ(set_account_name(*state, "zz", "x").error(), "Tokios dėžutės nėra");

    // Unknown and repeated ids are ignored, and accounts left out of the request follow the named
    // ones. From main, a1, a2 the request keeps a2 and main, then a1 is appended, so no account is
    // lost by an incomplete list.
    ASSERT_TRUE(reorder_accounts(*state, {"a2", "zz", "a2", "main"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a2", "main", "a1"}));
    EXPECT_EQ(accounts::load_store(dir.path()).accounts.size(), 3u);

    ASSERT_TRUE(set_account_sig_default(*state, "a2", " Oficialus "));
    EXPECT_EQ(*account_sig_default(*state, "a2"), "Oficialus");
    // An account with no default signature set yields an empty text, not an error.
    EXPECT_EQ(*account_sig_default(*state, "main"), "");

    // A failed switch leaves the active account and database.
    EXPECT_EQ(switch_account(*state, "zz").error(), "Tokios dėžutės nėra");
    EXPECT_EQ(state->store.active, "main");
    EXPECT_EQ(state->active_db, state->main_db);
    ASSERT_TRUE(switch_account(*state, "a2"));
    EXPECT_EQ(state->store.active, "a2");
}

TEST_F(AccountCommands, RemovalDeletesOnlyTheAccountsOwnFiles) {
    struct Case {
        const char* db_file;
        bool deleted;
    };
    // The account's own file goes. A path leading out of the folder, vorlen.sqlite3 and a file
    // that a9 also names must stay, though removing the account itself still succeeds.
    const Case cases[] = {
        {"raziza-a1.sqlite3", true},
        {"../x", false},
        {"vorlen.sqlite3", false},
        {"shared.sqlite3", false}, // also named by a remaining account
    };
    for (const Case& c : cases) {
        Account removed = gmail("a1", "a@x.lt");
        removed.db_file = c.db_file;
        add_account(removed);
        Account other = gmail("a9", "o@x.lt");
        other.db_file = "shared.sqlite3";
        add_account(other);
        // The file for ../x would land outside the test folder, so it is never created, and that
        // round checks only the account, its secret and its token.
        if (std::string(c.db_file) != "../x") {
            touch(std::string(c.db_file));
            touch(std::string(c.db_file) + "-wal");
        }
        ASSERT_TRUE(secret_store->set_secret("google_refresh_token:a1", ""));
        // The token has an hour left, so when fresh() finds nothing after the removal, the cause
        // is the removal and not expiry.
        ms_auth::ms_token_cache().store("google_refresh_token:a1", "t",
                                        ms_auth::WallClock::now() + std::chrono::hours(1));
        ASSERT_TRUE(remove_account_data(*state, *secret_store, "a1")) << c.db_file;
        EXPECT_EQ(ids(), (std::vector<std::string>{"main", "a9"}));
        EXPECT_FALSE(secret_store->get_secret("google_refresh_token:a1"));
        EXPECT_FALSE(
            ms_auth::ms_token_cache().fresh("google_refresh_token:a1", ms_auth::WallClock::now()));
        if (std::string(c.db_file) != "../x") {
            EXPECT_EQ(fs::exists(dir / c.db_file), !c.deleted) << c.db_file;
        }
        EXPECT_TRUE(fs::exists(dir / "vorlen.sqlite3"));
        // Dropping a9 leaves main alone, so the next round can add a1 and a9 again without
        // duplicates. The lock ends with the loop body, before the next command runs.
        std::unique_lock lock(state->store_lock);
        state->store.accounts.resize(1);
    }
    EXPECT_EQ(remove_account_data(*state, *secret_store, "zz").error(), "Tokios dėžutės nėra");
}

// The store holds only main, so a1 looks free there; the leftover file alone pushes the choice to
// a2. Otherwise a new account could take over an old database.
TEST_F(AccountCommands, AnOrphanFileMakesTheNextIdSkipIt) {
    touch("raziza-a1.sqlite3");
    std::unique_lock lock(state->store_lock);
    EXPECT_EQ(accounts::next_account_id(state->store, state->data_dir), "a2");
}

TEST_F(AccountCommands, RemovingMainEmptiesItAndMovesToASignedInAccount) {
    set_main("account_email", "me@x.lt");
    set_main("history_id", "9");
    // a1 has no address, so the switch after main's removal must pass over it and pick a2,
    // although a1 comes first. Main itself keeps its place in the store and loses only its
    // settings and token.
    add_account(gmail("a1", ""));
    add_account(gmail("a2", "b@x.lt"));
    ASSERT_TRUE(secret_store->set_secret("google_refresh_token", ""));
    ASSERT_TRUE(remove_account_data(*state, *secret_store, "main"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"main", "a1", "a2"}));
    EXPECT_EQ(db::db_get_setting(*state->main_db, "account_email"), "");
    EXPECT_EQ(db::db_get_setting(*state->main_db, "history_id"), "");
    EXPECT_FALSE(secret_store->get_secret("google_refresh_token"));
    EXPECT_EQ(state->store.active, "a2");
}

TEST_F(AccountCommands, DeleteAllDataLeavesOnlyMainAndRestarts) {
    add_account(gmail("a1", "a@x.lt"));
    ASSERT_TRUE(secret_store->set_secret("__marker", "keep"));
    ASSERT_TRUE(secret_store->set_secret("imap_password:a1", "pw"));
    touch("brindlet.log");
    touch("brindlet.old.log");
    platform::fake::FakeFramework framework;
    // The command runs in a child process because it ends the process. Exit code 3 marks a plain
    // return, which fails the expected code 0.
    EXPECT_EXIT(
        {
            (void)delete_all_data(framework.handle(), *state, *secret_store, {"brindlet", "-x"});
            std::_Exit(3); // only reached when no restart happened
        },
        ::testing::ExitedWithCode(0), "");
    // The child did the work in this same folder.
    EXPECT_FALSE(fs::exists(dir / "brindlet.log"));
    EXPECT_FALSE(fs::exists(dir / "brindlet.old.log"));
    EXPECT_FALSE(fs::exists(dir / "raziza-a1.sqlite3"));
    // Read from disk because the child's changes to memory never reach this process, whose own
    // state still holds a1.
    const Store saved = accounts::load_store(dir.path());
    ASSERT_EQ(saved.accounts.size(), 1u);
    EXPECT_EQ(saved.accounts[0].id, "main");
    EXPECT_EQ(saved.active, "main");
}

// The secrets file cannot be replaced: the tokens would stay on disk, so nothing is deleted,
// the user is told, and the log keeps the reason.
TEST_F(AccountCommands, DeleteAllDataStopsWhenTheSecretsCannotBeRewritten) {
    add_account(gmail("a1", "a@x.lt"));
    ASSERT_TRUE(secret_store->set_secret("imap_password:a1", "pw"));
    applog::set_log_file(dir.path());
    fs::create_directory(dir / "secrets.json.tmp"); // no file can be written there
    platform::fake::FakeFramework framework;
    // Called directly, without a child process, because this path must return to its caller. That
    // also lets the checks below look at the store and the secrets in memory.
    const Status done = delete_all_data(framework.handle(), *state, *secret_store, {"brindlet"});
    ASSERT_FALSE(done.ok()) << "no restart, no success";
    EXPECT_TRUE(done.error().starts_with("Nepavyko ištrinti raktų: ")) << done.error();
    EXPECT_NE(read_file(dir / "brindlet.log").find("secrets clear"), std::string::npos);
    EXPECT_EQ(ids(), (std::vector<std::string>{"main", "a1"})) << "nothing else went";
    EXPECT_EQ(secret_store->get_secret("imap_password:a1"), "pw");
}

} // namespace
} // namespace brindlet::cmd::accounts_cmd
