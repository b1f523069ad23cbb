/*
 * Checks how much disk space the program and its mailboxes are reported to take. Files of known
 * size are laid out in temporary folders, measured, and compared with sums worked out by hand or
 * by files_of. The fixture builds a store of three accounts: main, a working second mailbox, and
 * one whose file is no database. Links are planted in several places to show that they neither add
 * bytes nor trap the walk in a loop.
 */
#include "accounts/store.h"
#include "cmd/store_commands.h"
#include "db/messages.h"
#include "db/settings.h"
#include "records/codec.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/runtime.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brindlet::cmd {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed by the end of the statement and its
// full size can be measured at once.
void write_bytes(const fs::path& file, std::size_t n) {
    std::ofstream(file, std::ios::binary) << std::string(n, 'x');
}

// Counts a database together with its write-ahead log and shared-memory files. SQLite may not have
// the last two on disk at a given moment, so a file whose size cannot be read adds zero.
std::uint64_t files_of(const fs::path& dir, const std::string& db_file) {
    std::uint64_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        const auto size = fs::file_size(dir / (db_file + suffix), error);
        total += error ? 0 : size;
    }
    return total;
}

TEST(MeasurePath, CountsFilesAndFoldersButNoLinks) {
    testing::TestFolder dir;
    fs::create_directories(dir / "a/b");
    write_bytes(dir / "a/one", 10);
    write_bytes(dir / "a/b/two", 5);
    testing::TestFolder outside;
    // Ten megabytes against the 15 bytes expected: following even one link would be plain in the
    // result.
    write_bytes(outside / "big", 10 << 20);
    fs::create_symlink(outside / "big", dir / "a/to-big");
    fs::create_symlink(outside.path(), dir / "a/to-folder");
    // The two links point at each other, so a walk that followed them would never reach a file.
    fs::create_symlink(dir / "a/loop2", dir / "a/loop1");
    fs::create_symlink(dir / "a/loop1", dir / "a/loop2");
    EXPECT_EQ(measure_path(dir / "a"), 15u);
    EXPECT_EQ(measure_path(dir / "a/one"), 10u);
    // A link counts nothing even when it is itself the path asked about.
    EXPECT_EQ(measure_path(dir / "a/to-big"), 0u);
    EXPECT_EQ(measure_path(dir / "missing"), 0u);
}

class StorageInfoTest : public ::testing::Test {
protected:
    StorageInfoTest() {
        auto main = db::open_db(dir / accounts::kMainDbFile);
        EXPECT_TRUE(main.ok());
        Store store = accounts::load_store(dir.path());
        Account a1;
        a1.id = "a1";
        a1.kind = AccountKind::imap;
        a1.name = "Antra";
        a1.db_file = accounts::account_db_file("a1");
        // Copied from a1 and then given its own id, name and file, so it differs from the working
        // account in just these.
        Account broken = a1;
        broken.id = "b";
        broken.name = "Sugadinta";
        broken.db_file = "broken.sqlite3";
        store.accounts.push_back(a1);
        store.accounts.push_back(broken);
        write_bytes(dir / "broken.sqlite3", 1234); // not a database
        state = state::make_app_state(*main, store, dir.path());
        // Asking for the account's database opens it, so a1 has real files on disk before anything
        // is measured.
        auto a1_db = accounts::account_db(*state, a1);
        EXPECT_TRUE(a1_db.ok());
        EXPECT_TRUE(db::db_set_setting(**a1_db, "account_email", "antra@x.lt").ok());
        for (const char* id : {"m1", "m2"}) {
            records::MessageView message;
            message.id = id;
            // Both messages share one thread, so the count of 2 expected later shows that messages
            // are counted and not threads.
            message.thread_id = "t1";
            EXPECT_TRUE(db::upsert_message(**a1_db, message).ok());
        }
    }

    // Declared first and so destroyed last, after the state that holds open databases inside this
    // folder.
    testing::TestFolder dir;
    std::shared_ptr<state::AppState> state;
    Runtime runtime{RuntimeOptions{2, 2, nullptr, {}}};
};

TEST_F(StorageInfoTest, EachMailboxInOrderWithItsAddressFilesAndCount) {
    testing::TestFolder program;
    write_bytes(program / "brindlet", 777);
    auto info = storage_info(*state, runtime, program / "brindlet");
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->app_bytes, 777u);
    EXPECT_EQ(info->secrets, "file");
    ASSERT_EQ(info->accounts.size(), 3u);
    EXPECT_EQ(info->accounts[1].email, "antra@x.lt");
    EXPECT_EQ(info->accounts[1].name, "Antra");
    EXPECT_EQ(info->accounts[1].messages, 2);
    EXPECT_EQ(info->accounts[0].messages, 0);
    // The size of a live SQLite file is not fixed, so it is compared with a fresh sum over the
    // files and not with a number.
    EXPECT_EQ(info->accounts[1].bytes, files_of(dir.path(), accounts::account_db_file("a1")));
    EXPECT_GT(info->accounts[1].bytes, 0u);
    // A file that is no database: no address, no messages, its bytes all the same.
    EXPECT_EQ(info->accounts[2], (records::AccountStorage{"", "Sugadinta", 1234, 0}));
    EXPECT_EQ(info->accounts[0].bytes, files_of(dir.path(), accounts::kMainDbFile));
    EXPECT_EQ(info->data_bytes, measure_path(dir.path()));

    // Links inside the data folder add nothing.
    testing::TestFolder outside;
    write_bytes(outside / "big", 10 << 20);
    fs::create_symlink(outside / "big", dir / "link");
    fs::create_symlink(dir / "loop", dir / "loop");
    // Sits where the write-ahead log of the broken database would be. Following it would add ten
    // megabytes to that account, which must stay at 1234.
    fs::create_symlink(outside / "big", dir / "broken.sqlite3-wal");
    auto again = storage_info(*state, runtime, program / "brindlet");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->data_bytes, info->data_bytes);
    EXPECT_EQ(again->accounts[2].bytes, 1234u);
}

TEST_F(StorageInfoTest, AProgramBundleIsMeasuredWholeAndNoProgramCountsZero) {
    testing::TestFolder program;
    fs::create_directories(program / "X.app/Contents/MacOS");
    write_bytes(program / "X.app/Contents/MacOS/brindlet", 100);
    write_bytes(program / "X.app/Contents/Info.plist", 20);
    // The path names the executable inside the bundle, yet the whole X.app folder counts: 100
    // bytes of program and 20 of Info.plist make 120. A program outside a bundle, as in the test
    // above, counts its own file alone.
    auto bundled = storage_info(*state, runtime, program / "X.app/Contents/MacOS/brindlet");
    ASSERT_TRUE(bundled.ok());
    EXPECT_EQ(bundled->app_bytes, 120u);
    auto none = storage_info(*state, runtime, std::nullopt);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->app_bytes, 0u);
}

TEST(StorageInfoJson, KeysInTheirOrder) {
    // The expected text is compared as a whole, so a renamed or reordered key fails here.
    const records::StorageInfo info{1, 2, {{"a@x.lt", "A", 3, 4}}, "file"};
    EXPECT_EQ(records::write(info),
              R"({"app_bytes":1,"data_bytes":2,"accounts":[{"email":"a@x.lt",)"
              R"("name":"A","bytes":3,"messages":4}],"secrets":"file"})");
}

} // namespace
} // namespace brindlet::cmd
