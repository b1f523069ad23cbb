/*
 * Checks which account and database a context leads to. An unscoped context follows the active
 * account, while one from scope_for stays with its mailbox when activate_account moves the active
 * id. Databases opened for added accounts are kept in account_dbs by id; main's handle stays apart
 * in main_db. The last tests cover refused file names, threads racing to open or switch, and the
 * unified list.
 */
#include "accounts/scope.h"
#include "db/settings.h"
#include "unit/accounts/store_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace brindlet::accounts {
namespace {

namespace fs = std::filesystem;

class Scope : public testing::StoreFixture {
protected:
    // Added after main, so index 1 is a1 and index 2 is a2 in the tests below.
    Scope() {
        add_account(testing::imap_account("a1", "b@x.lt"));
        add_account(testing::imap_account("a2", "c@x.lt"));
    }
    StoreCtx ctx() { return unscoped(*state); }
};

TEST_F(Scope, MainIsAlwaysTheMainDatabase) {
    Account main = state->store.accounts[0];
    // For main the file name is ignored, even one that would be refused for another account, and
    // its handle never enters account_dbs.
    main.db_file = "../elsewhere.sqlite3";
    EXPECT_EQ(*account_db(*state, main), state->main_db);
    EXPECT_TRUE(state->account_dbs.empty());
}

TEST_F(Scope, UnknownIdChangesNothing) {
    auto before = current_db(ctx());
    EXPECT_EQ(activate_account(*state, "zz").error(), "Tokios dėžutės nėra");
    EXPECT_EQ(current_db(ctx()), before);
    EXPECT_EQ(scope_for(ctx(), "zz").error(), "Tokios dėžutės nėra");
}

TEST_F(Scope, ActivationSwitchesAndSaves) {
    ASSERT_TRUE(activate_account(*state, "a1").ok());
    EXPECT_EQ(current_account(ctx()).id, "a1");
    EXPECT_EQ(current_db(ctx()), *account_db(*state, state->store.accounts[1]));
    // Matches the saved text with its space after the colon, so a change in JSON formatting fails
    // here too.
    EXPECT_NE(testing::read_file(dir / "accounts.json").find("\"active\": \"a1\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "raziza-a1.sqlite3"));
}

TEST_F(Scope, FailedSaveKeepsTheSwitchInMemory) {
    // A folder under the temporary name blocks the save. The error is returned after the switch
    // has taken effect, so a caller must not read it as still being on the old account.
    fs::create_directory(dir / "accounts.json.tmp");
    EXPECT_FALSE(activate_account(*state, "a1").ok());
    EXPECT_EQ(current_account(ctx()).id, "a1");
    EXPECT_EQ(current_db(ctx()), state->account_dbs.at("a1"));
}

TEST_F(Scope, UnknownActiveFallsBackToTheFirstAccount) {
    state->store.active = "gone";
    EXPECT_EQ(current_account(ctx()).id, "main");
    EXPECT_EQ(current_account_kind(ctx()), AccountKind::gmail);
}

TEST_F(Scope, AScopeWinsInsideAndKeepsItsMailboxThroughASwitch) {
    ASSERT_TRUE(activate_account(*state, "a1").ok());
    auto scoped = scope_for(ctx(), "a2");
    ASSERT_TRUE(scoped.ok());
    ASSERT_TRUE(activate_account(*state, "main").ok());
    EXPECT_EQ(current_account(*scoped).id, "a2");
    EXPECT_EQ(current_db(*scoped), state->account_dbs.at("a2"));
    EXPECT_EQ(current_account(ctx()).id, "main");
    EXPECT_EQ(current_db(ctx()), state->main_db);

    // Without an id the scope takes the account active at the time of the call, here main, and
    // keeps it after the switch to a1.
    auto pinned = scope_for(ctx(), std::nullopt);
    ASSERT_TRUE(pinned.ok());
    ASSERT_TRUE(activate_account(*state, "a1").ok());
    EXPECT_EQ(current_account(*pinned).id, "main") << "no id pins the current mailbox";
}

TEST_F(Scope, BadDatabaseNamesAreRefused) {
    const std::vector<std::string> names = {"../x.sqlite3", "/tmp/abs.sqlite3",    "", ".",
                                            "..",           std::string("a\0b", 3)};
    for (const std::string& name : names) {
        Account a = testing::imap_account("a9");
        a.db_file = name;
        auto opened = account_db(*state, a);
        ASSERT_FALSE(opened.ok()) << name;
        EXPECT_EQ(opened.error(), "DB klaida: netinkamas duomenų bazės failo vardas");
    }
    EXPECT_TRUE(state->account_dbs.empty());
}

TEST_F(Scope, ConcurrentOpensShareOneHandle) {
    db::DbHandle first, second;
    // Each thread writes only its own handle, and both are read after the joins. Equal handles and
    // one map entry show that the later caller got the existing database, not a second one.
    std::thread a([&] { first = *account_db(*state, state->store.accounts[1]); });
    std::thread b([&] { second = *account_db(*state, state->store.accounts[1]); });
    a.join();
    b.join();
    EXPECT_EQ(first, second);
    EXPECT_EQ(state->account_dbs.size(), 1u);
}

TEST_F(Scope, ConcurrentSwitchesNeverSplitIdAndDatabase) {
    auto run = [&](const char* id) {
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(activate_account(*state, id).ok());
    };
    std::thread a(run, "a1");
    std::thread b(run, "a2");
    a.join();
    b.join();
    // Either thread may finish last, so the expected database is looked up by whichever id won.
    // The joins come first because the id is read here without a lock.
    const std::string active = state->store.active;
    EXPECT_EQ(current_db(ctx()), state->account_dbs.at(active));
}

TEST_F(Scope, UnifiedListsMainOnlyWithAnAddress) {
    // a2 opts out, a3 is given no address and main has none yet, so only a1 is left.
    state->store.accounts[2].unified = false;
    Account blank = testing::imap_account("a3");
    add_account(blank);
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& a : list_unified_accounts(*state))
            out.push_back(a.id);
        return out;
    };
    EXPECT_EQ(ids(), std::vector<std::string>({"a1"}));
    // Main's address comes from the settings in its database, and storing it there is enough to
    // put main first.
    ASSERT_TRUE(db::db_set_setting(*state->main_db, "account_email", "me@gmail.com").ok());
    EXPECT_EQ(ids(), std::vector<std::string>({"main", "a1"}));
}

} // namespace
} // namespace brindlet::accounts
