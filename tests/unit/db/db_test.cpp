/*
 * Opens real SQLite files in a test folder and checks what open_db makes of them: the schema,
 * columns added to older files, the full-text index that triggers keep in step, data migrations
 * guarded by markers in `settings`, wiping, and read-only opens. A DbTest keeps one file path, and
 * each open() or writer() call opens that path again, so consecutive writer() blocks act like
 * restarts of the program, with migrations run in between. The free helpers turn SQL into lists of
 * strings or single numbers, which lets a whole table be compared in one assertion.
 */
#include "db/db.h"
#include "log/log.h"
#include "support/test_folder.h"

#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brindlet::db {
namespace {

using Texts = std::vector<std::string>;

// Reads just the first column, so queries that need several join them with `||`. One NULL operand
// makes the whole joined text NULL, hence the ifnull calls in the SQL below. A failed query is
// recorded as a test failure and the rows read so far are returned.
Texts texts(Connection& conn, std::string_view sql, Binds binds = {}) {
    Texts out;
    Status st =
        query(conn, sql, binds, [&](const Statement& row) { out.push_back(row.column_text(0)); });
    EXPECT_TRUE(st.ok()) << st.error();
    return out;
}

// A failed query or a missing value gives -1, so neither can pass for a real count of 0.
std::int64_t count(Connection& conn, std::string_view sql, Binds binds = {}) {
    auto n = query_int64(conn, sql, binds);
    EXPECT_TRUE(n.ok()) << n.error();
    return n.ok() ? n->value_or(-1) : -1;
}

// ASSERT_TRUE returns from this helper alone; the calling test is marked as failed but carries on
// with its next line.
void run(Connection& conn, std::string_view sql) {
    Status st = exec_batch(conn, sql);
    ASSERT_TRUE(st.ok()) << st.error();
}

// Index entries are tied to messages by rowid, and the ids are sorted so that the result can be
// compared as a list.
Texts fts_hits(Connection& conn, std::string_view term) {
    return texts(conn,
                 "SELECT m.id FROM msg_fts JOIN messages m ON m.rowid = msg_fts.rowid "
                 "WHERE msg_fts MATCH ?1 ORDER BY m.id",
                 {term});
}

// The index's own storage: equal snapshots mean nothing was written to it.
std::string fts_storage(Connection& conn) {
    // Blocks are binary, so hex makes them comparable as text. An aggregate returns one row even
    // over an empty table and ifnull turns its NULL into an empty string, so at(0) has a row
    // whenever the query succeeds.
    return texts(conn, "SELECT ifnull(group_concat(id || ':' || hex(block), ','), '') FROM "
                       "(SELECT * FROM msg_fts_data ORDER BY id)")
        .at(0);
}

// Entries have the form kColumnInfo prints: name, type, not-null flag, default. `thread_id TEXT 1
// -` is required and has no default, while `''` is a default of the empty string. The order is
// that of the table, and older files gain columns at the end, so a new column belongs last here
// too.
const Texts kMessageColumns = {
    "id TEXT 0 -",           "thread_id TEXT 1 -",       "from_addr TEXT 1 ''",
    "reply_to TEXT 1 ''",    "to_addr TEXT 1 ''",        "cc TEXT 1 ''",
    "subject TEXT 1 ''",     "date TEXT 1 ''",           "snippet TEXT 1 ''",
    "body_text TEXT 1 ''",   "body_html TEXT 1 ''",      "internal_date INTEGER 1 0",
    "is_unread INTEGER 1 0", "labels TEXT 1 ''",         "message_id_header TEXT 1 ''",
    "refs TEXT 1 ''",        "summary TEXT 0 -",         "attachments TEXT 1 '[]'",
    "category TEXT 0 -",     "snooze_until INTEGER 1 0", "reaction TEXT 1 ''",
    "in_reply_to TEXT 1 ''", "bulk TEXT 1 ''",
};

// `notnull` is quoted because NOTNULL is also an SQL operator.
constexpr std::string_view kColumnInfo =
    "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || ifnull(dflt_value, '-') "
    "FROM pragma_table_info(?1)";

class DbTest : public ::testing::Test {
protected:
    // Has to stay declared before `file`, whose initialiser reads this path.
    testing::TestFolder dir;
    std::filesystem::path file = dir.path() / "vorlen.sqlite3";

    // Runs open_db with its schema setup and migrations. On failure the error is recorded and the
    // handle is null.
    DbHandle open() {
        auto db = open_db(file);
        EXPECT_TRUE(db.ok()) << db.error();
        return db.ok() ? *db : nullptr;
    }

    // Writes straight into the file, as an older program or another tool would.
    void prepare_file(std::string_view sql) {
        // Connection::open does not go through open_db, so the file holds what `sql` creates and
        // no schema or migration of the program's.
        auto conn = Connection::open(file.string(), kWriterFlags);
        ASSERT_TRUE(conn.ok()) << conn.error();
        run(*conn, sql);
    }

    // The handle is local and is released when `f` has returned, so the next writer() goes through
    // open_db and its migrations again. Tests rely on this to see the effect of a second start.
    template <class F> auto writer(F&& f) {
        DbHandle db = open();
        return db->with_writer(std::forward<F>(f));
    }
};

TEST_F(DbTest, FreshFileGetsFullSchemaAndMarkers) {
    DbHandle db = open();
    ASSERT_TRUE(db);
    db->with_writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, kColumnInfo, {"messages"}), kMessageColumns);
        EXPECT_EQ(texts(conn, "SELECT name FROM pragma_table_info('projects')"),
                  (Texts{"id", "name", "description", "position", "gmail_label"}));
        // In LIKE an underscore matches any single character, so the pattern needs at least one
        // character after `msg_fts`: it drops the storage tables of the index and keeps `msg_fts`
        // itself. `sqlite_sequence` is created by SQLite for AUTOINCREMENT tables.
        EXPECT_EQ(texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                              "LIKE 'msg_fts_%' ORDER BY name"),
                  (Texts{"ai_usage",
                         "assign_pending",
                         "cal_events",
                         "count_totals",
                         "draft_creates",
                         "draft_versions",
                         "fetch_retry",
                         "invites",
                         "messages",
                         "msg_block_date",
                         "msg_fts",
                         "msg_label",
                         "msg_meta",
                         "msg_project",
                         "msg_unread",
                         "picked_files",
                         "projects",
                         "scheduled",
                         "sender_rules",
                         "settings",
                         "sqlite_sequence",
                         "thread_counts",
                         "thread_label_counts",
                         "thread_project",
                         "thread_summary"}));
        EXPECT_EQ(
            texts(conn, "SELECT name FROM pragma_table_info('scheduled')"),
            (Texts{"id", "kind", "run_at", "payload", "label", "state", "attempts", "sent_copy"}));
        // Indexes that SQLite makes by itself for PRIMARY KEY and UNIQUE have a NULL `sql`, so
        // this lists the ones created by a statement.
        EXPECT_EQ(
            texts(conn, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                        "NULL ORDER BY name"),
            (Texts{"idx_cal_range", "idx_inv_uid", "idx_list", "idx_meta_starred",
                   "idx_meta_unread", "idx_msg_date_meta", "idx_msg_id_header",
                   "idx_msg_sender_category", "idx_msg_snoozed", "idx_msg_unread_thread",
                   "idx_thread_meta", "idx_tlc_thread", "idx_tp_project_thread", "idx_usage_ts"}));
        EXPECT_EQ(
            texts(conn, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
            (Texts{"ap_msg_ad",          "ap_msg_ai",
                   "ap_msg_au",          "ap_prj_ad",
                   "ap_prj_ai",          "ap_prj_au",
                   "ap_tp_ad",           "ap_tp_ai",
                   "ap_tp_au",           "msg_block_date_ai",
                   "msg_block_date_au",  "msg_fts_ad",
                   "msg_fts_ai",         "msg_fts_au",
                   "msg_fts_senders_ad", "msg_fts_senders_ai",
                   "msg_fts_senders_au", "msg_fts_sent_to_ad",
                   "msg_fts_sent_to_ai", "msg_fts_sent_to_au",
                   "msg_label_ad",       "msg_label_ai",
                   "msg_label_au",       "msg_meta_ad",
                   "msg_meta_ai",        "msg_meta_au",
                   "msg_project_ad",     "msg_project_ai",
                   "msg_project_au",     "msg_project_tp_ad",
                   "msg_project_tp_ai",  "msg_project_tp_au",
                   "msg_unread_ad",      "msg_unread_ai",
                   "msg_unread_au",      "tc_labels_ad",
                   "tc_labels_ai",       "tc_lbl_ad",
                   "tc_lbl_ai",          "tc_lbl_au",
                   "tc_msg_ad",          "tc_msg_ai",
                   "tc_msg_au",          "tc_msg_moved",
                   "tc_rows_ad",         "tc_rows_ai",
                   "tc_rows_au",         "tc_tp_ad",
                   "tc_tp_ai",           "tc_tp_au"}));
        // A new file gets its markers at once, so its next open has no migration to run. The
        // migration tests further down reset them to force a run.
        EXPECT_EQ(texts(conn, "SELECT key || '=' || value FROM settings ORDER BY key"),
                  (Texts{"count_summary_version=4", "migr_no_reply=1", "migr_people=1",
                         "migr_usage_reset_1=1"}));
        EXPECT_EQ(texts(conn, "PRAGMA journal_mode"), Texts{"wal"});
    });
    // recursive_triggers and foreign_keys are settings of a connection, not of the file, so they
    // are read on the reader too. Without recursive_triggers, SQLite would not fire delete
    // triggers for rows that REPLACE removes.
    db->with_reader([](Connection& conn) {
        EXPECT_EQ(texts(conn, "PRAGMA journal_mode"), Texts{"wal"});
        EXPECT_EQ(count(conn, "PRAGMA recursive_triggers"), 1);
        EXPECT_EQ(count(conn, "PRAGMA foreign_keys"), 1);
    });
}

TEST_F(DbTest, SecondOpenChangesNothing) {
    // Ordering by rowid makes the creation order part of the comparison, so an object dropped and
    // created again can show up even when its SQL is the same.
    const std::string_view dump = "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM "
                                  "sqlite_master ORDER BY rowid";
    // The temporary handle lives to the end of the statement, so the first one is released before
    // the second open.
    Texts first = open()->with_writer([&](Connection& conn) { return texts(conn, dump); });
    Texts second = open()->with_writer([&](Connection& conn) { return texts(conn, dump); });
    EXPECT_EQ(first, second);
}

// The 17 columns from `id` to `summary`, with no closing parenthesis, so that a case can append
// later columns with a leading comma.
constexpr std::string_view kOldCore = R"sql(
    id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, from_addr TEXT NOT NULL DEFAULT '',
    reply_to TEXT NOT NULL DEFAULT '', to_addr TEXT NOT NULL DEFAULT '',
    cc TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL DEFAULT '', date TEXT NOT NULL DEFAULT '',
    snippet TEXT NOT NULL DEFAULT '', body_text TEXT NOT NULL DEFAULT '',
    body_html TEXT NOT NULL DEFAULT '', internal_date INTEGER NOT NULL DEFAULT 0,
    is_unread INTEGER NOT NULL DEFAULT 0, labels TEXT NOT NULL DEFAULT '',
    message_id_header TEXT NOT NULL DEFAULT '', refs TEXT NOT NULL DEFAULT '', summary TEXT)sql";

TEST_F(DbTest, OlderFileGainsMissingColumnsAtTheEnd) {
    struct Case {
        std::string name;
        std::string later_columns;
        std::string insert;
        std::string expected_row;
    };
    // In expected_row the values run from attachments to bulk. The first case keeps what it
    // inserted and ends with an empty bulk. In the second, the defaults fill in: `[]`, no
    // category, 0, then three empty strings, which gives `[]|NULL|0|||`.
    const std::vector<Case> cases = {
        {"lacks only bulk",
         ", attachments TEXT NOT NULL DEFAULT '[]', category TEXT, snooze_until INTEGER NOT NULL "
         "DEFAULT 0, reaction TEXT NOT NULL DEFAULT '', in_reply_to TEXT NOT NULL DEFAULT ''",
         "INSERT INTO messages (id, thread_id, subject, attachments, category, snooze_until, "
         "reaction, in_reply_to) VALUES ('m1', 't1', 'hello', '[{}]', 'info', 5, 'r', 'i')",
         "[{}]|info|5|r|i|"},
        {"lacks every later column", "",
         "INSERT INTO messages (id, thread_id, subject) VALUES ('m1', 't1', 'hello')",
         "[]|NULL|0|||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, CREATE TABLE would meet the table left by the case before.
        std::filesystem::remove(file);
        // Besides the missing message columns, the file has an index that opening must drop,
        // idx_msg_thread, and a projects table without gmail_label, which opening must add.
        prepare_file("CREATE TABLE messages (" + std::string(kOldCore) + c.later_columns + ");" +
                     "CREATE INDEX idx_msg_thread ON messages(thread_id);" +
                     "CREATE TABLE projects (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                     "NULL, description TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL "
                     "DEFAULT 0);" +
                     "INSERT INTO projects (name) VALUES ('p');" + c.insert);
        writer([&](Connection& conn) {
            EXPECT_EQ(texts(conn, kColumnInfo, {"messages"}), kMessageColumns);
            EXPECT_EQ(texts(conn,
                            "SELECT attachments || '|' || ifnull(category, 'NULL') || '|' || "
                            "snooze_until || '|' || reaction || '|' || in_reply_to || '|' || bulk "
                            "FROM messages"),
                      Texts{c.expected_row});
            // A NULL label would make the whole expression NULL, so `<>` proves that the added
            // column holds an empty string.
            EXPECT_EQ(texts(conn, "SELECT '<' || gmail_label || '>' FROM projects"), Texts{"<>"});
            EXPECT_EQ(
                count(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_msg_thread'"), 0);
            // A newly created index takes in the rows that were already there.
            EXPECT_EQ(fts_hits(conn, "hello"), Texts{"m1"});
        });
    }
}

TEST_F(DbTest, FullTextIndexFollowsInsertUpdateAndDelete) {
    writer([](Connection& conn) {
        run(conn, "INSERT INTO messages (id, thread_id, subject, from_addr, body_text) VALUES "
                  "('m1', 't1', 'Sąskaita už kovą', 'Jonas <jonas@example.lt>', 'mokėti iki "
                  "penktadienio')");
        // The search words are written without diacritics: `saskaita` has to find `Sąskaita` and
        // `moketi` has to find `mokėti`.
        EXPECT_EQ(fts_hits(conn, "saskaita"), Texts{"m1"});
        EXPECT_EQ(fts_hits(conn, "jonas"), Texts{"m1"});
        EXPECT_EQ(fts_hits(conn, "moketi"), Texts{"m1"});

        run(conn, "UPDATE messages SET subject = 'Kvietimas' WHERE id = 'm1'");
        // The update has to take the old words out of the index as well as put the new ones in.
        EXPECT_TRUE(fts_hits(conn, "saskaita").empty());
        EXPECT_EQ(fts_hits(conn, "kvietimas"), Texts{"m1"});

        // REPLACE removes the old row through the delete trigger.
        run(conn, "INSERT OR REPLACE INTO messages (id, thread_id, subject) VALUES ('m1', 't1', "
                  "'Ataskaita')");
        EXPECT_TRUE(fts_hits(conn, "kvietimas").empty());
        EXPECT_EQ(fts_hits(conn, "ataskaita"), Texts{"m1"});

        run(conn, "DELETE FROM messages WHERE id = 'm1'");
        EXPECT_TRUE(fts_hits(conn, "ataskaita").empty());
        // FTS5 keeps one docsize row for each indexed row, so 0 shows that the delete left nothing
        // behind.
        EXPECT_EQ(count(conn, "SELECT count(*) FROM msg_fts_docsize"), 0);
    });
}

TEST_F(DbTest, UpdateOutsideIndexedColumnsLeavesIndexAlone) {
    writer([](Connection& conn) {
        run(conn, "INSERT INTO messages (id, thread_id, subject) VALUES ('m1', 't1', 'Labas')");
        const std::string before = fts_storage(conn);
        // None of these four columns is in the index, so changing them must not cost an index
        // write.
        run(conn, "UPDATE messages SET labels = 'INBOX,UNREAD', snippet = 'naujas', is_unread = 1, "
                  "category = 'people' WHERE id = 'm1'");
        EXPECT_EQ(fts_storage(conn), before);
        // The counter-check: a change to an indexed column does alter the snapshot, so the
        // equality above means something.
        run(conn, "UPDATE messages SET body_text = 'tekstas' WHERE id = 'm1'");
        EXPECT_NE(fts_storage(conn), before);
    });
}

TEST_F(DbTest, ExistingIndexIsNotRebuilt) {
    writer([](Connection& conn) {
        // The FTS5 `delete` command takes the terms of m1 out of the index and leaves the message
        // row, so the two disagree on purpose. It has to be given the same column values that were
        // indexed.
        run(conn, "INSERT INTO messages (id, thread_id, subject) VALUES ('m1', 't1', 'orphan');"
                  "INSERT INTO msg_fts(msg_fts, rowid, subject, from_addr, to_addr, body_text) "
                  "SELECT 'delete', rowid, subject, from_addr, to_addr, body_text FROM messages");
    });
    writer([](Connection& conn) {
        // Still no hit after a new open, so opening did not rebuild the index. The explicit
        // rebuild then finds m1, which shows that the row itself was there all along.
        EXPECT_TRUE(fts_hits(conn, "orphan").empty());
        run(conn, "INSERT INTO msg_fts(msg_fts) VALUES ('rebuild')");
        EXPECT_EQ(fts_hits(conn, "orphan"), Texts{"m1"});
    });
}

constexpr std::string_view kCategories = "SELECT id || '=' || category FROM messages ORDER BY id";

TEST_F(DbTest, DataMigrationsRunOncePerMarker) {
    writer([](Connection& conn) {
        // One marker is set to 0 and the other deleted, and both must count as not yet run. Thread
        // `ta` has a SENT message, so its `info` becomes `people`; XSENT in `tb` is a different
        // label and b1 stays `info`; the `reply` of c1 becomes `people`.
        run(conn, R"sql(
            INSERT INTO messages (id, thread_id, labels, category) VALUES
                ('a1', 'ta', 'INBOX,SENT', 'people'), ('a2', 'ta', 'INBOX', 'info'),
                ('b1', 'tb', 'INBOX,XSENT', 'info'), ('c1', 'tc', 'INBOX', 'reply');
            INSERT INTO sender_rules VALUES ('x@example.lt', 'category', 'reply'),
                                            ('y@example.lt', 'other', 'reply');
            INSERT INTO ai_usage (ts, feature, provider, model) VALUES (1, 'summary', 'p', 'm');
            UPDATE settings SET value = '0' WHERE key = 'migr_people';
            DELETE FROM settings WHERE key = 'migr_no_reply';
        )sql");
    });
    writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, kCategories),
                  (Texts{"a1=people", "a2=people", "b1=info", "c1=people"}));
        // The migration touches rules whose second value is `category`; the `other` rule keeps
        // `reply`.
        EXPECT_EQ(texts(conn, "SELECT sender || '=' || value FROM sender_rules ORDER BY sender"),
                  (Texts{"x@example.lt=people", "y@example.lt=reply"}));
        EXPECT_EQ(count(conn, "SELECT count(*) FROM ai_usage"), 1);
        EXPECT_EQ(texts(conn, "SELECT value FROM settings WHERE key LIKE 'migr_%' ORDER BY key"),
                  (Texts{"1", "1", "1"}));
        // The markers are set again by now, so the next open must leave this `reply` alone.
        run(conn, "UPDATE messages SET category = 'reply' WHERE id = 'c1'");
    });
    writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, kCategories),
                  (Texts{"a1=people", "a2=people", "b1=info", "c1=reply"}));
    });
}

// A log that cannot be opened counts as 0 lines, as the loop then never runs. find() compared with
// npos adds 1 for a matching line and 0 for another.
std::int64_t error_lines(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::int64_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find("[ERROR]") != std::string::npos;
    return n;
}

TEST_F(DbTest, FailingMigrationIsLoggedUnmarkedAndRetriedOnTheNextOpen) {
    applog::set_log_file(dir.path());
    const auto log = dir.path() / "brindlet.log";
    writer([](Connection& conn) {
        // The trigger aborts UPDATEs of messages, not INSERTs, so these rows go in while both
        // migrations will fail. Updates of sender_rules and settings are not blocked, so what they
        // hold afterwards shows whether a failed step was rolled back.
        run(conn, R"sql(
            CREATE TRIGGER block_updates BEFORE UPDATE ON messages
            BEGIN SELECT RAISE(ABORT, 'blocked by test'); END;
            INSERT INTO messages (id, thread_id, labels, category) VALUES
                ('a1', 'ta', 'SENT', 'people'), ('a2', 'ta', 'INBOX', 'info'),
                ('c1', 'tc', 'INBOX', 'reply');
            INSERT INTO sender_rules VALUES ('x@example.lt', 'category', 'reply');
            UPDATE settings SET value = '0' WHERE key IN ('migr_people', 'migr_no_reply');
        )sql");
    });
    // Taken before the failing open, so that error lines already in the log are not counted.
    const std::int64_t before = error_lines(log);
    writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, kCategories), (Texts{"a1=people", "a2=info", "c1=reply"}));
        // The step of two statements is undone whole: its second statement did not fail.
        EXPECT_EQ(texts(conn, "SELECT value FROM sender_rules"), Texts{"reply"});
        EXPECT_EQ(texts(conn, "SELECT key || '=' || value FROM settings WHERE key IN "
                              "('migr_people', 'migr_no_reply') ORDER BY key"),
                  (Texts{"migr_no_reply=0", "migr_people=0"}));
        // The blocked open happened before this block ran, so dropping the trigger here clears the
        // way for the retry on the next open.
        run(conn, "DROP TRIGGER block_updates");
    });
    // One error line for each of the two blocked migrations.
    EXPECT_EQ(error_lines(log) - before, 2);
    writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, kCategories), (Texts{"a1=people", "a2=people", "c1=people"}));
        EXPECT_EQ(texts(conn, "SELECT value FROM sender_rules"), Texts{"people"});
        EXPECT_EQ(texts(conn, "SELECT key || '=' || value FROM settings WHERE key IN "
                              "('migr_people', 'migr_no_reply') ORDER BY key"),
                  (Texts{"migr_no_reply=1", "migr_people=1"}));
    });
}

// Several inserts name no columns and so must give a value for each one: a column added to such a
// table needs a value here too. The message row also reaches the full-text index through its
// triggers.
void fill_every_table(Connection& conn) {
    run(conn, R"sql(
        INSERT INTO messages (id, thread_id, subject, body_text) VALUES ('m1', 't1', 'Labas', 'tekstas');
        INSERT INTO scheduled (kind, run_at, payload) VALUES ('send', 1, '{}');
        INSERT INTO thread_project VALUES ('t1', 1, 1);
        INSERT INTO thread_summary VALUES ('t1', 'm1', 'santrauka');
        INSERT INTO invites (message_id, uid) VALUES ('m1', 'u1');
        INSERT INTO sender_rules VALUES ('x@example.lt', 'category', 'people');
        INSERT INTO cal_events VALUES ('e1', 1, 2, '{}');
        INSERT INTO settings VALUES ('ui_lang', 'lt');
        INSERT INTO projects (name) VALUES ('Darbas');
        INSERT INTO ai_usage (ts, feature, provider, model) VALUES (1, 'summary', 'p', 'm');
    )sql");
}

TEST_F(DbTest, WipeMailTablesKeepsSettingsProjectsAndUsage) {
    DbHandle db = open();
    db->with_writer(fill_every_table);
    ASSERT_TRUE(wipe_mail_tables(*db).ok());
    db->with_writer([](Connection& conn) {
        for (const char* table : {"messages", "scheduled", "thread_project", "thread_summary",
                                  "invites", "sender_rules", "cal_events"})
            EXPECT_EQ(count(conn, fmt::format("SELECT count(*) FROM {}", table)), 0) << table;
        // The four markers written on opening plus `ui_lang`.
        EXPECT_EQ(count(conn, "SELECT count(*) FROM settings"), 5);
        EXPECT_EQ(count(conn, "SELECT count(*) FROM projects"), 1);
        EXPECT_EQ(count(conn, "SELECT count(*) FROM ai_usage"), 1);
        EXPECT_TRUE(fts_hits(conn, "labas").empty());
    });
}

TEST_F(DbTest, WipeDatabaseEmptiesEverythingAndReopenMigratesAgain) {
    DbHandle db = open();
    std::int64_t pages_before = 0;
    db->with_writer([&](Connection& conn) {
        fill_every_table(conn);
        // The recursive query counts from 1 to 50 and makes messages `big1` to `big50` with 20000
        // zero bytes each, about a million bytes in all, so that shrinking shows clearly in the
        // page count.
        run(conn, "INSERT INTO messages (id, thread_id, body_html) "
                  "SELECT 'big' || value, 't', zeroblob(20000) FROM "
                  "(WITH RECURSIVE s(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM s "
                  "WHERE value < 50) SELECT value FROM s)");
        pages_before = count(conn, "PRAGMA page_count");
    });
    ASSERT_TRUE(wipe_database(*db).ok());
    db->with_writer([&](Connection& conn) {
        // The table names come from the schema, so a table added later is covered without being
        // listed. The index tables are left out, as FTS5 keeps rows of its own in them; docsize is
        // checked instead.
        for (const std::string& table :
             texts(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                         "'sqlite_%' AND name NOT LIKE 'msg_fts%'"))
            EXPECT_EQ(count(conn, fmt::format("SELECT count(*) FROM \"{}\"", table)), 0) << table;
        EXPECT_TRUE(fts_hits(conn, "labas").empty());
        EXPECT_EQ(count(conn, "SELECT count(*) FROM msg_fts_docsize"), 0);
        // page_count includes free pages, so a lower number means that pages were given back and
        // not merely marked free.
        EXPECT_LT(count(conn, "PRAGMA page_count"), pages_before);
        EXPECT_EQ(texts(conn, kColumnInfo, {"messages"}), kMessageColumns);
    });
    // Releases this handle first, so that writer() below opens the emptied file afresh and the
    // markers are written again.
    db.reset();
    writer([](Connection& conn) {
        EXPECT_EQ(texts(conn, "SELECT key || '=' || value FROM settings ORDER BY key"),
                  (Texts{"count_summary_version=4", "migr_no_reply=1", "migr_people=1",
                         "migr_usage_reset_1=1"}));
    });
}

TEST_F(DbTest, OpenFailsWithStoreText) {
    // A folder that does not exist, and a file name with the byte 0xff, which is not valid UTF-8.
    const std::vector<std::filesystem::path> paths = {
        dir.path() / "missing" / "vorlen.sqlite3",
        dir.path() / "bad-\xff-name.sqlite3",
    };
    for (const auto& path : paths) {
        auto db = open_db(path);
        ASSERT_FALSE(db.ok()) << path;
        // rfind with position 0 looks at the start alone, so this is a test for the prefix. The
        // exact text is checked for the first path only.
        EXPECT_EQ(db.error().rfind("DB klaida: ", 0), 0u) << db.error();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_EQ(open_db(paths[0]).error(), "DB klaida: unable to open database file");
}

TEST_F(DbTest, ReaderRefusesWritesAndReadsBesideAWriter) {
    DbHandle db = open();
    db->with_reader([](Connection& conn) {
        Status st = exec(conn, "INSERT INTO settings VALUES ('k', 'v')");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "DB klaida: attempt to write a readonly database");
    });
    // Under WAL the reader sees the last commit instead of waiting for a writer mid-transaction.
    auto other = Connection::open(file.string(), kWriterFlags);
    // `other` is a connection apart from the handle, and its transaction stays open across the
    // next read. The reader therefore counts 0 before the commit and 1 after it.
    ASSERT_TRUE(other.ok());
    auto tx = Transaction::begin(*other);
    ASSERT_TRUE(tx.ok());
    run(*other, "INSERT INTO settings VALUES ('k', 'v')");
    db->with_reader([](Connection& conn) {
        EXPECT_EQ(count(conn, "SELECT count(*) FROM settings WHERE key = 'k'"), 0);
    });
    ASSERT_TRUE(tx->commit().ok());
    db->with_reader([](Connection& conn) {
        EXPECT_EQ(count(conn, "SELECT count(*) FROM settings WHERE key = 'k'"), 1);
    });
}

// What a start on a full disk opens: the file as it is, its rows readable and every write
// answered with the full disk (a file missing a later table stays so).
TEST_F(DbTest, AReadOnlyOpenReadsAndAnswersEveryWriteWithTheFullDisk) {
    // The file has one table and no markers. An open that ran the schema setup would add
    // `messages`, and the count of 0 below shows that this one did not.
    prepare_file("PRAGMA journal_mode=WAL; CREATE TABLE settings (key TEXT PRIMARY KEY, value "
                 "TEXT NOT NULL); INSERT INTO settings VALUES ('k', 'v');");
    auto db = open_db_read_only(file);
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_TRUE((*db)->read_only());
    (*db)->with_writer([](Connection& conn) {
        EXPECT_EQ(count(conn, "SELECT count(*) FROM settings"), 1);
        EXPECT_EQ(count(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'messages'"), 0);
        Status st = exec(conn, "INSERT INTO settings VALUES ('k2', 'v')");
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), kDiskFull);
        EXPECT_EQ(st.failure().kind, ErrorKind::disk_full);
    });
    // The same file opened in the usual way accepts writes again, so being read-only belongs to
    // the handle and is not stored in the file.
    EXPECT_FALSE(open()->read_only());
}

} // namespace
} // namespace brindlet::db
