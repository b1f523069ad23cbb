// The full-text index is made whole or not at all, and an open repairs an index that lost a
// trigger, so search keeps seeing new and changed mail.
#include "db/db.h"
#include "support/test_folder.h"

#include <atomic>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace brindlet::db {
namespace {

using Texts = std::vector<std::string>;

// Every connection of the process gets an authorizer that can refuse the last trigger of the
// index, so its creation fails half way through.
std::atomic<bool> refuse_update_trigger{false};

// SQLite calls this while it prepares a statement, and SQLITE_DENY makes that statement fail with
// an error. For SQLITE_CREATE_TRIGGER the first text argument is the trigger's name; it can be
// null for other actions, hence the check before the comparison.
int authorize(void*, int action, const char* name, const char*, const char*, const char*) {
    const bool refused = refuse_update_trigger && action == SQLITE_CREATE_TRIGGER && name &&
                         std::string_view(name) == "msg_fts_au";
    return refused ? SQLITE_DENY : SQLITE_OK;
}

// Has the signature of an extension entry point, so SQLite can run it for each connection as it
// opens. A result other than SQLITE_OK would make that open fail.
int install_authorizer(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_set_authorizer(db, authorize, nullptr);
}

class FullTextIndex : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The registration is process-wide, which is how it reaches connections that open_db
        // creates internally. The cast is needed because SQLite takes a plain void function
        // pointer here.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(install_authorizer));
    }
    static void TearDownTestSuite() {
        // Cancelling looks the entry up by its pointer, so this must be the same function as in
        // SetUpTestSuite.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(install_authorizer));
    }

    // Gives an empty handle after a failed open, so each test asserts the handle before using it.
    DbHandle open() {
        auto db = open_db(file);
        EXPECT_TRUE(db.ok()) << db.error();
        return db.ok() ? *db : nullptr;
    }

    static void run(Db& db, std::string_view sql) {
        db.with_writer([&](Connection& conn) {
            Status st = exec_batch(conn, sql);
            EXPECT_TRUE(st.ok()) << st.error();
        });
    }

    // Ids come back sorted, so they can be compared as a list. The join through rowid means that
    // an index entry counts only if its message still exists.
    static Texts hits(Db& db, std::string_view term) {
        Texts out;
        db.with_reader([&](Connection& conn) {
            Status st =
                query(conn,
                      "SELECT m.id FROM msg_fts JOIN messages m ON m.rowid = "
                      "msg_fts.rowid WHERE msg_fts MATCH ?1 ORDER BY m.id",
                      {term}, [&](const Statement& row) { out.push_back(row.column_text(0)); });
            EXPECT_TRUE(st.ok()) << st.error();
        });
        return out;
    }

    testing::TestFolder dir;
    // Must stay below dir, since members are initialized in declaration order. Each open in a test
    // uses this same path and so meets what the earlier one left.
    std::filesystem::path file = dir.path() / "vorlen.sqlite3";
};

TEST_F(FullTextIndex, AFailureHalfWayLeavesNothingAndTheNextOpenBuildsItWhole) {
    refuse_update_trigger = true;
    EXPECT_FALSE(open_db(file).ok());
    // Cleared before the second open, which would otherwise be refused the same trigger again.
    refuse_update_trigger = false;

    DbHandle db = open();
    ASSERT_TRUE(db);
    // The UPDATE needs msg_fts_au, the trigger refused before: without it "antras" would not be
    // found.
    run(*db, "INSERT INTO messages (id, thread_id, subject) VALUES ('m1', 't1', 'pirmas');"
             "UPDATE messages SET subject = 'antras' WHERE id = 'm1';");
    EXPECT_EQ(hits(*db, "antras"), Texts{"m1"});
    EXPECT_TRUE(hits(*db, "pirmas").empty());
}

TEST_F(FullTextIndex, AnOpenMakesAMissingTriggerAgainAndRebuildsTheIndex) {
    {
        DbHandle db = open();
        ASSERT_TRUE(db);
        // The trigger goes before the insert, so m1 reaches the messages table but not the index,
        // as the empty result below confirms.
        run(*db, "DROP TRIGGER msg_fts_ai;"
                 "INSERT INTO messages (id, thread_id, subject) VALUES ('m1', 't1', 'sąskaita');");
        EXPECT_TRUE(hits(*db, "saskaita").empty());
    }
    DbHandle db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(hits(*db, "saskaita"), Texts{"m1"}) << "mail stored meanwhile is found";
    // A second insert shows that the trigger itself is back; a one-time rebuild alone would find
    // m1 but not m2.
    run(*db, "INSERT INTO messages (id, thread_id, subject) VALUES ('m2', 't2', 'kvietimas');");
    EXPECT_EQ(hits(*db, "kvietimas"), Texts{"m2"});
}

} // namespace
} // namespace brindlet::db
