/*
 * Checks how the account store is read from and written to accounts.json, and how the account
 * operations change it in memory and on disk. The AccountsFile tests call load_store and
 * save_store on a bare temporary folder and compare the file byte for byte, so the JSON layout
 * counts as part of the contract. The AccountOps tests go through an AppState from the fixture,
 * where main sits at index 0 and added accounts follow. The last test covers the JSON view of the
 * account list, which needs neither folder nor state.
 */
#include "accounts/account_ops.h"
#include "accounts/store.h"
#include "support/fixtures/accounts_main_only.h"
#include "unit/accounts/store_fixture.h"

#include <gtest/gtest.h>

namespace brindlet::accounts {
namespace {

using testing::read_file;
using testing::TestFolder;
using testing::write_file;
namespace fs = std::filesystem;

using testing::kMainOnlyAccounts;

// Must match what save_store writes down to the two-space indent, the key order and the missing
// final newline, because the round trip compares the whole text. The main entry leaves out unified
// and color, while a1 carries values that differ from the defaults.
const char* kMicrosoft = R"({
  "active": "a1",
  "accounts": [
    {
      "id": "main",
      "kind": "gmail",
      "email": "me@gmail.com",
      "name": "Aš",
      "db_file": "vorlen.sqlite3",
      "imap": null
    },
    {
      "id": "a1",
      "kind": "imap",
      "email": "me@outlook.com",
      "name": "",
      "db_file": "raziza-a1.sqlite3",
      "imap": {
        "imap_host": "outlook.office365.com",
        "imap_port": 993,
        "smtp_host": "smtp.office365.com",
        "smtp_port": 587,
        "username": "me@outlook.com",
        "oauth": "microsoft"
      },
      "unified": false,
      "color": "#0ea5e9"
    }
  ]
})";

// Collects the copies load_store sets aside. The match is on the prefix, so a test need not know
// the rest of the name.
std::vector<fs::path> bad_files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("accounts.json.bad-"))
            out.push_back(e.path());
    return out;
}

TEST(AccountsFile, FirstStartHoldsOnlyMainAndWritesTheGolden) {
    TestFolder dir;
    Store store = load_store(dir.path());
    // Has to run before save_store, which creates accounts.json in the same folder.
    EXPECT_TRUE(fs::is_empty(dir.path())) << "loading writes nothing";
    ASSERT_TRUE(save_store(store, dir.path()).ok());
    EXPECT_EQ(read_file(dir / "accounts.json"), kMainOnlyAccounts);
}

TEST(AccountsFile, MicrosoftAccountRoundTrips) {
    TestFolder dir;
    write_file(dir / "accounts.json", kMicrosoft);
    Store store = load_store(dir.path());
    ASSERT_EQ(store.accounts.size(), 2u);
    EXPECT_EQ(store.active, "a1");
    EXPECT_FALSE(store.accounts[1].unified);
    ASSERT_TRUE(save_store(store, dir.path()).ok());
    // Loading and saving again must change no byte, so a field that is lost, reordered or given a
    // new default shows up here.
    EXPECT_EQ(read_file(dir / "accounts.json"), kMicrosoft);
}

TEST(AccountsFile, LoadFixesAndDefaults) {
    TestFolder dir;
    // Three things are off here: active names no account, there is no main entry, and an unknown
    // nested field is present. None of them makes the file refused: main is put in front, active
    // falls back to it, and a1 moves to index 1.
    write_file(dir / "accounts.json",
               R"({"active": "zz", "accounts": [{"id": "a1", "kind": "imap", "email": "x@y.lt",
                   "db_file": "raziza-a1.sqlite3", "extra": [1, {"k": null}]}]})");
    Store store = load_store(dir.path());
    ASSERT_EQ(store.accounts.size(), 2u);
    EXPECT_EQ(store.accounts[0].id, "main");
    EXPECT_EQ(store.accounts[0].db_file, "vorlen.sqlite3");
    EXPECT_EQ(store.active, "main");
    const Account& a1 = store.accounts[1];
    // The fields absent from the file take their defaults: empty name, no imap block, unified on
    // and empty color.
    EXPECT_EQ(a1.name, "");
    EXPECT_FALSE(a1.imap.has_value());
    EXPECT_TRUE(a1.unified);
    EXPECT_EQ(a1.color, "");
}

TEST(AccountsFile, RefusedFilesAreKeptAsideAndGiveTheDefault) {
    const std::string account_head = R"({"active": "main", "accounts": [{"id": "main", )";
    // Each pair holds the file text and the start of the expected error. An empty second value
    // accepts whatever error comes, since every string starts with the empty one; it is used where
    // the text is not valid JSON at all. In the duplicate case the first id comes from
    // account_head.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {account_head + R"("kind": "gmail", "email": "", "db_file": "v", "color": null}]})",
         "invalid type: null, expected a string"},
        {account_head + R"("kind": "gmail", "email": "", "db_file": "v", "name": null}]})",
         "invalid type: null, expected a string"},
        {account_head + R"("kind": "Gmail", "email": "", "db_file": "v"}]})",
         "unknown variant `Gmail`, expected `gmail` or `imap`"},
        {account_head + R"("kind": "outlook", "email": "", "db_file": "v"}]})",
         "unknown variant `outlook`, expected `gmail` or `imap`"},
        {account_head + R"("kind": "gmail", "email": "", "db_file": "v", "id": "x"}]})",
         "duplicate field `id`"},
        {account_head + R"("kind": "gmail", "db_file": "v"}]})", "missing field `email`"},
        {R"({"active": "main", "accounts": [{"kind": "gmail", "email": ""}]})",
         "missing field `id`"},
        {R"({"active": "main"})", "missing field `accounts`"},
        {R"(["main", []])", "invalid type: sequence, expected struct Store"},
        {R"({"active": "main", "accounts": []} x)", ""},
        {"\xff\xfe", ""},
    };
    for (const auto& [text, detail] : cases) {
        // The same text is tried twice: read_store_json reports the reason, while load_store hides
        // it and still returns a usable store.
        auto read = read_store_json(text);
        ASSERT_FALSE(read.ok()) << text;
        EXPECT_TRUE(read.error().starts_with(detail)) << read.error();

        TestFolder dir;
        write_file(dir / "accounts.json", text);
        Store store = load_store(dir.path());
        ASSERT_EQ(store.accounts.size(), 1u) << text;
        EXPECT_EQ(store.active, "main");
        auto bad = bad_files(dir.path());
        ASSERT_EQ(bad.size(), 1u) << text;
        // The refused text survives unchanged under its new name, so the user's data is not lost
        // when the default store takes over.
        EXPECT_EQ(read_file(bad[0]), text);
        EXPECT_FALSE(fs::exists(dir / "accounts.json"));
    }
}

TEST(AccountsFile, PortsMustBeU16Integers) {
    // A port has to fit 0 to 65535 and be written as an integer. 65536 is one too large, 993.0 is
    // a fraction type despite its whole value, and the last one is a string.
    for (const std::string port : {"65536", "-1", "993.0", "\"993\""}) {
        auto read = read_store_json(
            R"({"active": "a", "accounts": [{"id": "a", "kind": "imap", "email": "", "db_file": "f",
                "imap": {"imap_host": "h", "imap_port": )" +
            port + R"(, "smtp_host": "h", "smtp_port": 1, "username": "u"}}]})");
        EXPECT_FALSE(read.ok()) << port;
    }
}

TEST(AccountsFile, NextIdSkipsTakenIdsAndOrphanDatabases) {
    TestFolder dir;
    Store store = load_store(dir.path());
    EXPECT_EQ(next_account_id(store, dir.path()), "a1");
    store.accounts.push_back(testing::imap_account("a1"));
    EXPECT_EQ(next_account_id(store, dir.path()), "a2");
    // With a2 as the single added account, a1 is free again, yet the answer is a3: the number goes
    // past the highest one taken instead of filling the gap.
    store.accounts.back().id = "a2";
    EXPECT_EQ(next_account_id(store, dir.path()), "a3");

    Store fresh = load_store(dir.path());
    // A database file without an account still blocks its number, so a new account cannot open the
    // leftover data of an old one.
    write_file(dir / "raziza-a1.sqlite3", "");
    EXPECT_EQ(next_account_id(fresh, dir.path()), "a2");
}

class AccountOps : public testing::StoreFixture {};

TEST_F(AccountOps, UpdatesSaveEvenForUnknownIdsAndKeepChangesOnFailure) {
    add_account(testing::imap_account("a1", "x@y.lt"));
    // An unknown id is not an error, and the whole store is still written. That is how a1, added
    // in memory alone, reaches the file.
    ASSERT_TRUE(update_account_color(*state, "nobody", "#ffffff").ok());
    EXPECT_NE(read_file(dir / "accounts.json").find("\"a1\""), std::string::npos);

    // A directory under the temporary file's name makes the save fail. The operation reports the
    // system error but does not roll back unified.
    fs::create_directory(dir / "accounts.json.tmp");
    auto failed = update_account_unified(*state, "a1", false);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Is a directory");
    EXPECT_FALSE(state->store.accounts[1].unified) << "the change stays in memory";
}

TEST_F(AccountOps, MicrosoftSignInKeepsANonBlankName) {
    // A name of spaces counts as blank and gives way to the one from the sign-in, while a name
    // with visible text is kept.
    Account blank = testing::imap_account("a1");
    blank.name = "   ";
    Account named = testing::imap_account("a2");
    named.name = "Jonas";
    add_account(blank);
    add_account(named);
    ImapConfig ms{"outlook.office365.com", 993, "smtp.office365.com", 587, "me", "microsoft"};
    ASSERT_TRUE(update_microsoft_account(*state, "a1", ms, "me@outlook.com", "Aš").ok());
    ASSERT_TRUE(update_microsoft_account(*state, "a2", ms, "me@outlook.com", "Aš").ok());
    EXPECT_EQ(state->store.accounts[1].name, "Aš");
    // The server settings are replaced as a whole, including the user name and the oauth value set
    // by imap_account.
    EXPECT_EQ(state->store.accounts[1].imap, ms);
    EXPECT_EQ(state->store.accounts[2].name, "Jonas");

    // Clearing removes the name too, even one that the sign-in had left alone.
    ASSERT_TRUE(clear_account_identity(*state, "a2").ok());
    EXPECT_EQ(state->store.accounts[2].email, "");
    EXPECT_EQ(state->store.accounts[2].name, "");
}

TEST(AccountList, WritesCompactViews) {
    Account main;
    main.id = "main";
    main.db_file = "vorlen.sqlite3";
    Account ms = testing::imap_account("a1", "me@outlook.com");
    ms.imap->oauth = "microsoft";
    // The second argument of account_view is used for main, whose own email is empty. The imap
    // account keeps its stored address, so "ignored" must not appear in the output. Its microsoft
    // flag comes from the oauth value, not from the kind.
    AccountList list{"main", {account_view(main, "me@gmail.com"), account_view(ms, "ignored")}};
    EXPECT_EQ(account_list_json(list),
              R"({"active":"main","accounts":[{"id":"main","kind":"gmail","microsoft":false,)"
              R"("email":"me@gmail.com","name":"","unified":true,"color":""},{"id":"a1",)"
              R"("kind":"imap","microsoft":true,"email":"me@outlook.com","name":"",)"
              R"("unified":true,"color":""}]})");
}

} // namespace
} // namespace brindlet::accounts
