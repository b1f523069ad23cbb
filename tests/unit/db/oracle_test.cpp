// The faster page, counts and question-search forms against the literal statements on a synthetic
// mailbox with many date ties: every folder, several searches, the first, a middle and the last
// cursor.
#include "db/ask.h"
#include "db/ask_rank.h"
#include "db/count_summary.h"
#include "db/counts.h"
#include "db/folder_walks.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/rows.h"
#include "db/thread_list.h"
#include "support/db_fault/db_fault.h"
#include "support/test_folder.h"
#include "synth_mailbox/synth_mailbox.h"
#include "unit/db/fixture.h"

#include <algorithm>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

namespace brindlet::db::test {
namespace {

using Rows = std::vector<records::ThreadRow>;

class Oracle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        store_ = new StoreTest;
        auto st =
            synth::fill(store_->db(),
                        synth::Mailbox(11, {.messages = 3000, .tie_rate = 0.7, .id_prefix = "o"}));
        ASSERT_TRUE(st.ok()) << st.error();
    }
    static void TearDownTestSuite() {
        delete store_;
        store_ = nullptr;
    }
    static Db& db() { return store_->db(); }

    static Rows literal(std::string_view folder, const std::string& search, std::int64_t limit,
                        std::optional<std::int64_t> before) {
        auto rows = list_threads_literal(db(), folder, search, limit, before);
        EXPECT_TRUE(rows.ok()) << (rows ? "" : rows.error());
        return rows ? *rows : Rows{};
    }

    static StoreTest* store_;
};

StoreTest* Oracle::store_ = nullptr;

// The rows of a page without a cursor that a cursor keeps: a thread's row does not depend on
// the cursor, only whether the thread is listed.
Rows older_than(const Rows& rows, std::optional<std::int64_t> before) {
    Rows out;
    for (const auto& r : rows)
        if (!before || r.internal_date < *before)
            out.push_back(r);
    return out;
}

// No cursor, one in the middle and one that leaves a last, short page.
// A store of the mailbox written by an older version: the structures `drop` takes away were
// not there yet.
void older_store(const std::filesystem::path& path, const synth::Mailbox& mailbox,
                 const char* drop) {
    auto db = open_db(path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(synth::fill(**db, mailbox).ok());
    ASSERT_TRUE((*db)->with_writer([&](Connection& conn) { return exec_batch(conn, drop); }).ok());
}

std::vector<std::optional<std::int64_t>> cursors(const Rows& everything, std::int64_t limit) {
    std::vector<std::optional<std::int64_t>> out{std::nullopt};
    auto n = static_cast<std::int64_t>(everything.size());
    if (n > limit) {
        out.push_back(everything[static_cast<std::size_t>(n / 2)].internal_date);
        out.push_back(everything[static_cast<std::size_t>(n - limit)].internal_date);
    }
    return out;
}

// page must equal the literal page, except which threads tied on its last date fill the last
// places: those must be rows the literal statement gives for that date when nothing is cut.
// Returns whether such a tie straddled the page's end.
bool expect_same_page(const Rows& page, const Rows& literal_page, const Rows& everything,
                      std::int64_t limit) {
    EXPECT_EQ(page.size(), literal_page.size());
    if (page.size() != literal_page.size() || page.empty())
        return false;
    if (static_cast<std::int64_t>(everything.size()) <= limit) {
        EXPECT_EQ(page, everything);
        return false;
    }
    auto last = page.back().internal_date;
    EXPECT_EQ(literal_page.back().internal_date, last);
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (literal_page[i].internal_date > last) {
            EXPECT_EQ(page[i], literal_page[i]) << "row " << i;
            continue;
        }
        EXPECT_EQ(page[i].internal_date, last) << "row " << i;
        EXPECT_NE(std::find(everything.begin(), everything.end(), page[i]), everything.end())
            << "row " << i << " thread " << page[i].thread_id;
    }
    auto tied = std::count_if(everything.begin(), everything.end(),
                              [&](const auto& r) { return r.internal_date == last; });
    auto listed = std::count_if(page.begin(), page.end(),
                                [&](const auto& r) { return r.internal_date == last; });
    return tied > listed;
}

TEST_F(Oracle, PagesMatchTheLiteralStatement) {
    const char* folders[] = {
        "",           "inbox",      "unread",    "sent",      "drafts",        "starred",
        "trash",      "all",        "snoozed",   "scheduled", "label:Label_1", "label:",
        "project:12", "cat:people", "cat:reply", "cat:info",  "cat:"};
    // "ka" matches nearly every message, "siuntejas" (senders) about three in four: both walk
    // the messages past hits of other folders; the rare word and "siuntejas 12" take the pass
    // over few hits. "7" and "a_" (LIKE's one-character wildcard) have no words: each message
    // met is tested with LIKE, "a_" on nearly every one, so most threads are met again.
    const std::string searches[] = {"",
                                    "ka",
                                    std::string(synth::kRareWord),
                                    "7",
                                    "a_",
                                    "siuntejas 12",
                                    "siuntejas",
                                    std::string(synth::kRareWord) + " " + synth::common_word()};
    int compared = 0;
    int straddled = 0;
    for (std::string_view folder : folders)
        for (const auto& search : searches) {
            auto all = literal(folder, search, 1'000'000, std::nullopt);
            for (std::int64_t limit : {100, 7})
                for (auto before : cursors(all, limit)) {
                    SCOPED_TRACE(fmt::format("folder '{}' search '{}' limit {} before {}", folder,
                                             search, limit, before ? *before : -1));
                    auto page = list_threads(db(), folder, search, limit, before);
                    ASSERT_TRUE(page.ok()) << page.error();
                    straddled += expect_same_page(*page, literal(folder, search, limit, before),
                                                  older_than(all, before), limit);
                    ++compared;
                }
        }
    EXPECT_GT(compared, 300);
    // The tie rule is only exercised when page ends fall inside ties.
    EXPECT_GT(straddled, 5);
}

// A store written before msg_meta, the block dates and the covering indexes existed gets them
// at open, and they follow every later write: the pages that read them agree with the literal
// statement.
TEST(OracleMigrated, PagesOfAnOlderStoreMatchAfterWrites) {
    testing::TestFolder dir;
    const auto path = dir.path() / "old.sqlite3";
    ASSERT_NO_FATAL_FAILURE(older_store(
        path, synth::Mailbox(4, {.messages = 1500, .tie_rate = 0.3, .id_prefix = "m"}),
        "DROP TABLE msg_meta; DROP TABLE msg_label; DROP TRIGGER msg_label_ai; DROP TABLE "
        "msg_block_date; DROP INDEX idx_msg_date_meta; DROP INDEX idx_msg_snoozed; CREATE INDEX "
        "idx_msg_date ON messages(internal_date DESC);"));
    auto db = open_db(path);
    ASSERT_TRUE(db.ok());
    auto run = [&](const char* sql) {
        return (*db)->with_writer([&](Connection& conn) { return exec_batch(conn, sql); });
    };
    ASSERT_TRUE(run("UPDATE messages SET labels = 'INBOX,STARRED', snooze_until = 0 WHERE rowid % "
                    "7 = 0; UPDATE messages SET snooze_until = internal_date WHERE rowid % 11 = "
                    "0; UPDATE messages SET thread_id = 'moved', is_unread = 1 WHERE rowid % 13 = "
                    "0; DELETE FROM messages WHERE rowid % 17 = 0; UPDATE messages SET rowid = "
                    "-rowid, body_text = body_text WHERE rowid % 19 = 0")
                    .ok());
    auto count = [&](const char* sql) {
        return (*db)->with_reader([&](Connection& conn) { return query_int64(conn, sql); });
    };
    EXPECT_EQ(*count("SELECT count(*) FROM messages m JOIN msg_meta x ON x.msg_rowid = m.rowid "
                     "AND x.thread_id = m.thread_id AND x.labels = m.labels AND x.snooze_until "
                     "= m.snooze_until AND x.is_unread = m.is_unread"),
              *count("SELECT count(*) FROM messages"));
    EXPECT_EQ(*count("SELECT count(*) FROM msg_meta"), *count("SELECT count(*) FROM messages"));
    // No block holds a message newer than its date.
    EXPECT_EQ(*count("SELECT count(*) FROM messages m LEFT JOIN msg_block_date b ON b.block = "
                     "m.rowid >> 10 WHERE b.newest IS NULL OR b.newest < m.internal_date"),
              0);
    for (const char* folder : {"inbox", "unread", "starred", "snoozed", "all", "label:Label_3"})
        for (const std::string& search :
             {std::string(), std::string("ka"), std::string(synth::kRareWord)}) {
            SCOPED_TRACE(fmt::format("{} '{}'", folder, search));
            auto all = list_threads_literal(**db, folder, search, 1'000'000, std::nullopt);
            auto literal = list_threads_literal(**db, folder, search, 100, std::nullopt);
            auto page = list_threads(**db, folder, search, 100, std::nullopt);
            ASSERT_TRUE(all.ok() && literal.ok() && page.ok());
            expect_same_page(*page, *literal, *all, 100);
        }
}

// A file opened read-only before its schema steps could run may lack the folder walks' table
// and indexes: its search pages are read without them.
TEST(OracleMigrated, AReadOnlyStoreWithoutTheFolderWalksGivesTheSamePages) {
    testing::TestFolder dir;
    const auto path = dir.path() / "old.sqlite3";
    ASSERT_NO_FATAL_FAILURE(older_store(
        path, synth::Mailbox(6, {.messages = 800, .tie_rate = 0.3, .id_prefix = "r"}),
        "DROP TABLE msg_label; DROP INDEX idx_meta_starred; DROP INDEX idx_meta_unread"));
    auto db = open_db_read_only(path);
    ASSERT_TRUE(db.ok());
    for (const char* folder : {"starred", "unread", "label:Label_3"})
        for (const std::string& search : {std::string("ka"), std::string(synth::kRareWord)}) {
            SCOPED_TRACE(fmt::format("{} '{}'", folder, search));
            auto all = list_threads_literal(**db, folder, search, 1'000'000, std::nullopt);
            auto literal = list_threads_literal(**db, folder, search, 20, std::nullopt);
            auto page = list_threads(**db, folder, search, 20, std::nullopt);
            ASSERT_TRUE(all.ok() && literal.ok() && page.ok()) << (page ? "" : page.error());
            expect_same_page(*page, *literal, *all, 20);
        }
}

// A search page visits its hits' rowid blocks newest first: blocks whose dates run against
// their rowids (old rows made newest, rows moved to a new rowid or another thread), a block's
// newest row deleted, trashed hits, ties on date, and a block missing from the table.
TEST(OracleBlocks, SearchPagesOfBlocksOutOfDateOrderMatchTheLiteralStatement) {
    StoreTest s;
    ASSERT_TRUE(synth::fill(s.db(), synth::Mailbox(
                                        6, {.messages = 4000, .tie_rate = 0.4, .id_prefix = "b"}))
                    .ok());
    const auto hits = fmt::format("rowid IN (SELECT rowid FROM msg_fts WHERE msg_fts MATCH '{}')",
                                  synth::kRareWord);
    s.sql(fmt::format(
        "UPDATE messages SET internal_date = (SELECT max(internal_date) FROM messages) + rowid % "
        "2 WHERE {0} AND rowid % 5 = 1; UPDATE messages SET thread_id = (SELECT thread_id FROM "
        "messages WHERE rowid = 3990) WHERE {0} AND rowid % 5 = 2; UPDATE messages SET labels = "
        "'TRASH' WHERE {0} AND rowid % 7 = 3; UPDATE messages SET rowid = rowid + 9000, body_text "
        "= body_text WHERE {0} AND rowid < 2048 AND rowid % 3 = 0; UPDATE messages SET "
        "internal_date = internal_date - 1000000 WHERE {0} AND rowid % 11 = 4; DELETE FROM "
        "messages WHERE rowid IN (SELECT rowid FROM messages WHERE rowid >> 10 = 2 ORDER BY "
        "internal_date DESC LIMIT 3); DELETE FROM msg_block_date WHERE block = 1",
        hits));
    int compared = 0;
    for (const char* folder : {"", "inbox", "all", "starred", "trash", "sent", "cat:people"}) {
        const std::string search(synth::kRareWord);
        auto all = list_threads_literal(s.db(), folder, search, 1'000'000, std::nullopt);
        ASSERT_TRUE(all.ok()) << all.error();
        for (std::int64_t limit : {100, 5, 1})
            for (auto before : cursors(*all, limit)) {
                SCOPED_TRACE(fmt::format("folder '{}' limit {} before {}", folder, limit,
                                         before ? *before : -1));
                auto literal = list_threads_literal(s.db(), folder, search, limit, before);
                auto page = list_threads(s.db(), folder, search, limit, before);
                ASSERT_TRUE(literal.ok() && page.ok());
                expect_same_page(*page, *literal, older_than(*all, before), limit);
                ++compared;
            }
    }
    EXPECT_GT(compared, 40);
}

// A project with fewer threads than a search has hits is read from its own threads, most of
// whose messages do not match; one with more, and the rare word, from the hits.
TEST(OracleProject, SearchPagesOfALargeProjectMatchTheLiteralStatement) {
    StoreTest s;
    ASSERT_TRUE(synth::fill(s.db(), synth::Mailbox(
                                        5, {.messages = 2000, .tie_rate = 0.5, .id_prefix = "p"}))
                    .ok());
    s.sql("INSERT OR REPLACE INTO thread_project (thread_id, project_id, manual) SELECT DISTINCT "
          "thread_id, 77, 0 FROM messages WHERE rowid % 3 = 0");
    for (const std::string& search : {std::string("ka"), std::string("siuntejas"),
                                      std::string("siuntejas 12"), std::string(synth::kRareWord)}) {
        auto all = list_threads_literal(s.db(), "project:77", search, 1'000'000, std::nullopt);
        ASSERT_TRUE(all.ok());
        for (std::int64_t limit : {100, 7})
            for (auto before : cursors(*all, limit)) {
                SCOPED_TRACE(
                    fmt::format("'{}' limit {} before {}", search, limit, before ? *before : -1));
                auto literal = list_threads_literal(s.db(), "project:77", search, limit, before);
                auto page = list_threads(s.db(), "project:77", search, limit, before);
                ASSERT_TRUE(literal.ok() && page.ok());
                expect_same_page(*page, *literal, older_than(*all, before), limit);
            }
    }
}

// msg_project's rows as the messages and thread_project say they should be.
std::set<std::string> expected_project_rows(Db& db) {
    std::set<std::string> out;
    db.with_reader([&](Connection& conn) {
        (void)query(conn,
                    "SELECT m.labels, m.internal_date, m.rowid, m.thread_id, p.project_id FROM "
                    "messages m JOIN thread_project p ON p.thread_id = m.thread_id",
                    [&](const Statement& row) {
                        auto labels = row.column_text(0);
                        bool listed = !labels_hold(labels, "TRASH") &&
                                      !labels_hold(labels, "SPAM") && !labels_hold(labels, "DRAFT");
                        if (row.column_int64(4) > 0)
                            out.insert(fmt::format("{}|{}|{}|{}|{}", row.column_int64(4),
                                                   row.column_int64(1), row.column_int64(2),
                                                   row.column_text(3), listed ? 1 : 0));
                    });
    });
    return out;
}

std::set<std::string> project_rows(Db& db) {
    std::set<std::string> out;
    db.with_reader([&](Connection& conn) {
        (void)query(conn,
                    "SELECT project_id || '|' || internal_date || '|' || msg_rowid || '|' || "
                    "thread_id || '|' || listed FROM msg_project",
                    [&](const Statement& row) { out.insert(row.column_text(0)); });
    });
    return out;
}

// Search pages of a project walk its own messages by date: dates tied across threads, threads
// with matching and other messages, trashed, spam and draft rows, then threads filed under
// another project, taken out of one, renamed, messages moved between threads, redated and
// deleted. Ids that are not a plain positive number take the pass over the hits.
TEST(OracleProject, SearchPagesFollowProjectAndMessageWrites) {
    StoreTest s;
    const char* labels[] = {"INBOX,UNREAD", "INBOX", "SENT",          "TRASH,INBOX",
                            "SPAM,UNREAD",  "DRAFT", "INBOX,Label_1", "STARRED"};
    std::mt19937 rng(31);
    std::vector<Msg> mail;
    for (int i = 0; i < 700; ++i) {
        Msg m{fmt::format("q{}", i), fmt::format("qt{}", rng() % 140),
              labels[rng() % std::size(labels)], static_cast<std::int64_t>(rng() % 200)};
        m.body = rng() % 3 ? "zuikis ir lapė" : "lapė";
        mail.push_back(m);
    }
    s.add(mail);
    s.sql("INSERT INTO thread_project SELECT DISTINCT thread_id, CASE WHEN rowid % 3 = 0 THEN 4 "
          "WHEN rowid % 3 = 1 THEN 9 ELSE 0 END, 0 FROM messages WHERE rowid % 5 != 0 GROUP BY "
          "thread_id");
    auto compare = [&](const char* when) {
        EXPECT_EQ(project_rows(s.db()), expected_project_rows(s.db())) << when;
        for (const char* folder :
             {"project:4", "project:9", "project:0", "project:04", "project:x", "project:"})
            for (const char* search : {"zuikis", "lapė", "ir lap"}) {
                auto all = list_threads_literal(s.db(), folder, search, 1'000'000, std::nullopt);
                ASSERT_TRUE(all.ok());
                for (std::int64_t limit : {100, 7, 1})
                    for (auto before : cursors(*all, limit)) {
                        SCOPED_TRACE(fmt::format("{}: {} '{}' limit {} before {}", when, folder,
                                                 search, limit, before ? *before : -1));
                        auto literal = list_threads_literal(s.db(), folder, search, limit, before);
                        auto page = list_threads(s.db(), folder, search, limit, before);
                        ASSERT_TRUE(literal.ok() && page.ok());
                        expect_same_page(*page, *literal, older_than(*all, before), limit);
                    }
            }
    };
    compare("as written");
    s.sql("INSERT OR REPLACE INTO thread_project SELECT thread_id, 9, 1 FROM thread_project WHERE "
          "project_id = 4 AND rowid % 2 = 0; DELETE FROM thread_project WHERE rowid % 7 = 0; "
          "UPDATE thread_project SET project_id = 4 WHERE project_id = 0 AND rowid % 3 = 0; "
          "UPDATE thread_project SET thread_id = 'qt-renamed' WHERE rowid = (SELECT max(rowid) "
          "FROM thread_project); INSERT OR IGNORE INTO thread_project SELECT DISTINCT thread_id, "
          "4, 0 FROM messages WHERE rowid % 11 = 0");
    s.sql("UPDATE messages SET labels = 'TRASH,' || labels WHERE rowid % 13 = 0; UPDATE messages "
          "SET labels = 'INBOX' WHERE rowid % 9 = 0; UPDATE messages SET thread_id = 'qt-moved', "
          "internal_date = internal_date + 1 WHERE rowid % 17 = 0; UPDATE messages SET "
          "internal_date = 150 WHERE rowid % 23 = 0; DELETE FROM messages WHERE rowid % 19 = 0; "
          "UPDATE messages SET rowid = rowid + 5000 WHERE rowid % 29 = 0; INSERT OR REPLACE INTO "
          "thread_project VALUES ('qt-moved', 9, 1)");
    std::vector<Msg> later;
    for (int i = 0; i < 60; ++i) {
        Msg m{fmt::format("qn{}", i), fmt::format("qt{}", i * 2), labels[i % std::size(labels)],
              static_cast<std::int64_t>(100 + i % 7)};
        m.body = "zuikis";
        later.push_back(m);
    }
    s.add(later);
    compare("after writes");
}

// The listed labels of every stored message, as msg_label should hold them.
std::set<std::string> expected_label_rows(Db& db) {
    std::set<std::string> out;
    db.with_reader([&](Connection& conn) {
        (void)query(conn, "SELECT labels, internal_date, rowid, thread_id FROM messages",
                    [&](const Statement& row) {
                        auto labels = row.column_text(0);
                        for (const auto& label : split_labels(labels))
                            if (label_is_listed(label))
                                out.insert(fmt::format("{}|{}|{}|{}|{}", label, row.column_int64(1),
                                                       row.column_int64(2), row.column_text(3),
                                                       labels_hold(labels, "TRASH") ? 1 : 0));
                    });
    });
    return out;
}

std::set<std::string> label_rows(Db& db) {
    std::set<std::string> out;
    db.with_reader([&](Connection& conn) {
        (void)query(conn,
                    "SELECT label || '|' || internal_date || '|' || msg_rowid || '|' || thread_id "
                    "|| '|' || trashed FROM msg_label",
                    [&](const Statement& row) { out.insert(row.column_text(0)); });
    });
    return out;
}

// msg_unread holds exactly the unread inbox messages outside the snoozed, each under a date no
// message of its thread is newer than.
void expect_unread_entries(Db& db, const char* when) {
    db.with_reader([&](Connection& conn) {
        auto count = [&](const char* sql) {
            return query_int64(conn, sql)->value_or(-1);
        };
        EXPECT_EQ(count("SELECT count(*) FROM msg_unread u JOIN messages m ON m.rowid = "
                        "u.msg_rowid AND m.thread_id = u.thread_id AND m.is_unread = 1 AND "
                        "instr(',' || m.labels || ',', ',INBOX,') > 0 AND m.snooze_until = 0"),
                  count("SELECT count(*) FROM messages WHERE is_unread = 1 AND instr(',' || "
                        "labels || ',', ',INBOX,') > 0 AND snooze_until = 0"))
            << when;
        EXPECT_EQ(count("SELECT count(*) FROM msg_unread"),
                  count("SELECT count(*) FROM messages WHERE is_unread = 1 AND instr(',' || "
                        "labels || ',', ',INBOX,') > 0 AND snooze_until = 0"))
            << when;
        EXPECT_EQ(count("SELECT count(*) FROM msg_unread u WHERE u.thread_newest < (SELECT "
                        "max(internal_date) FROM messages WHERE thread_id = u.thread_id)"),
                  0)
            << when;
    });
}

// Search pages that walk a folder's own entries (starred, unread, a user label) on a store made
// for their edges: dates tied across threads, threads with matching and other messages, labels
// that are prefixes of others, differ in case or hold Lithuanian letters, a label twice in one
// list, trashed and spam rows, then read state, folders and threads changed and rows deleted.
TEST(OracleFolderWalks, SearchPagesMatchTheLiteralStatementAfterWrites) {
    StoreTest s;
    const char* labels[] = {"INBOX,UNREAD",
                            "INBOX",
                            "INBOX,STARRED",
                            "INBOX,UNREAD,STARRED",
                            "TRASH,STARRED,Label_1",
                            "SPAM,UNREAD,Label_1",
                            "INBOX,Label_1",
                            "INBOX,Label_12",
                            "Label_1,Label_12",
                            "INBOX,UNREAD,Šeima",
                            "šeima",
                            "INBOX,Darbai/Ąžuolas",
                            "Darbai",
                            "STARRED,Label_1,Label_1",
                            "SENT",
                            "INBOX,UNREAD,Label_1"};
    std::mt19937 rng(23);
    std::vector<Msg> mail;
    for (int i = 0; i < 700; ++i) {
        Msg m{fmt::format("f{}", i), fmt::format("ft{}", rng() % 150),
              labels[rng() % std::size(labels)], static_cast<std::int64_t>(rng() % 250)};
        m.body = rng() % 3 ? "zuikis ir lapė" : "lapė";
        mail.push_back(m);
    }
    s.add(mail);
    auto compare = [&](const char* when) {
        EXPECT_EQ(label_rows(s.db()), expected_label_rows(s.db())) << when;
        expect_unread_entries(s.db(), when);
        for (const char* folder :
             {"starred", "unread", "label:Label_1", "label:Label_12", "label:Label_", "label:Šeima",
              "label:šeima", "label:Darbai", "label:Darbai/Ąžuolas", "label:INBOX", "project:5"})
            for (const char* search : {"zuikis", "lapė", "ir lap"}) {
                auto all = list_threads_literal(s.db(), folder, search, 1'000'000, std::nullopt);
                ASSERT_TRUE(all.ok());
                for (std::int64_t limit : {100, 7, 1})
                    for (auto before : cursors(*all, limit)) {
                        SCOPED_TRACE(fmt::format("{}: {} '{}' limit {} before {}", when, folder,
                                                 search, limit, before ? *before : -1));
                        auto literal = list_threads_literal(s.db(), folder, search, limit, before);
                        auto page = list_threads(s.db(), folder, search, limit, before);
                        ASSERT_TRUE(literal.ok() && page.ok());
                        expect_same_page(*page, *literal, older_than(*all, before), limit);
                    }
            }
    };
    s.sql("INSERT INTO thread_project SELECT DISTINCT thread_id, 5, 0 FROM messages WHERE rowid % "
          "2 = 0");
    compare("as written");
    s.sql("UPDATE messages SET labels = 'INBOX', is_unread = 0 WHERE rowid % 9 = 0; UPDATE "
          "messages SET labels = labels || ',UNREAD', is_unread = 1 WHERE rowid % 11 = 0 AND "
          "is_unread = 0; UPDATE messages SET labels = 'TRASH,' || labels WHERE rowid % 13 = 0; "
          "UPDATE messages SET thread_id = 'ft-moved', internal_date = internal_date + 1 WHERE "
          "rowid % 17 = 0; DELETE FROM messages WHERE rowid % 19 = 0; UPDATE messages SET "
          "snooze_until = 500 WHERE rowid % 23 = 0; UPDATE messages SET rowid = rowid + 5000 "
          "WHERE rowid % 29 = 0");
    compare("after writes");
    // Read matches become their threads' newest, unread ones the oldest, a thread's newest
    // message leaves it, and read state flips both ways.
    s.sql("UPDATE messages SET internal_date = internal_date + 40 WHERE rowid % 5 = 0 AND "
          "is_unread = 0; UPDATE messages SET internal_date = 0 WHERE rowid % 31 = 0; UPDATE "
          "messages SET thread_id = 'ft-late' WHERE internal_date > 260; UPDATE messages SET "
          "is_unread = 1 - is_unread WHERE rowid % 7 = 3; UPDATE messages SET snooze_until = 0 "
          "WHERE rowid % 46 = 0");
    compare("after redating");
}

// Who wrote last and a thread's user labels, which the page reads for all its threads at once:
// the newest message a draft, in the trash or tied on its date with another (the rowid decides),
// forwards told by case, spaces and prefix, user labels repeated, out of order, inside other
// names or beside empty list elements.
TEST(OracleRows, WhoWroteLastAndUserLabelsMatchTheLiteralStatement) {
    StoreTest s;
    const char* labels[] = {"INBOX",          "SENT",         "SENT,DRAFT",           "SENT,TRASH",
                            "INBOX,Label_2",  "SENT,Label_1", "Label_1,,INBOX",       "DRAFT",
                            "INBOX,MyLabel_", "TRASH",        "INBOX,Label_2,Label_1"};
    const char* subjects[] = {"Fwd: plan", "  FW: plan", "Re: plan", "pers.: plan", "fwd plan",
                              "TR:plan",   "wg: plan",   "plan",     "Pers: plan",  " fw:"};
    std::mt19937 rng(41);
    std::vector<Msg> mail;
    for (int i = 0; i < 400; ++i) {
        Msg m{fmt::format("w{}", i), fmt::format("wt{}", rng() % 150),
              labels[rng() % std::size(labels)], static_cast<std::int64_t>(rng() % 6)};
        m.subject = subjects[rng() % std::size(subjects)];
        m.body = rng() % 2 ? "zuikis" : "lapė";
        mail.push_back(m);
    }
    s.add(mail);
    for (const char* folder : {"inbox", "all", "sent", "drafts", "trash", "label:Label_1"})
        for (const char* search : {"", "zuikis", "plan"}) {
            SCOPED_TRACE(fmt::format("{} '{}'", folder, search));
            auto all = list_threads_literal(s.db(), folder, search, 1'000'000, std::nullopt);
            auto page = list_threads(s.db(), folder, search, 1'000'000, std::nullopt);
            ASSERT_TRUE(all.ok() && page.ok());
            EXPECT_EQ(*page, *all);
        }
}

// A search row's aggregates over its thread's matching messages: summaries on some (the
// greatest wins where the newest has none), listed, inline and invitation attachments, stars
// and unread marks; then a summary that is not text and a date too long for the newest
// message's key, which the rows take from the grouped statement.
TEST(OracleRows, SearchRowAggregatesMatchTheLiteralStatement) {
    StoreTest s;
    const char* labels[] = {"INBOX", "INBOX,STARRED", "SENT", "INBOX,TRASH", "STARRED,Label_1"};
    const std::vector<records::Attachment> attachments[] = {
        {},
        {{"a1", "plan.pdf", "application/pdf", 10, std::nullopt}},
        {{"a2", "logo.png", "image/png", 10, "logo"}},
        {{"a3", "invite.ics", "text/calendar", 10, std::nullopt}}};
    std::mt19937 rng(7);
    std::vector<Msg> mail;
    for (int i = 0; i < 300; ++i) {
        Msg m{fmt::format("a{}", i), fmt::format("at{}", rng() % 60),
              labels[rng() % std::size(labels)], static_cast<std::int64_t>(rng() % 8)};
        m.body = rng() % 3 ? "zuikis plan" : "lapė";
        m.attachments = attachments[rng() % std::size(attachments)];
        mail.push_back(m);
    }
    s.add(mail);
    const char* summaries[] = {"NULL", "'a'", "'ab'", "'B'", "'ą'", "''"};
    std::string updates;
    for (int i = 0; i < 300; ++i)
        updates += fmt::format("UPDATE messages SET summary = {}, is_unread = {} WHERE id = 'a{}';",
                               summaries[rng() % std::size(summaries)], rng() % 3, i);
    s.sql(updates);
    auto compare = [&](const char* stage) {
        for (const char* folder : {"inbox", "all", "starred", "label:Label_1"})
            for (const char* search : {"zuikis", "zuikis plan"}) {
                SCOPED_TRACE(fmt::format("{}: {} '{}'", stage, folder, search));
                auto all = list_threads_literal(s.db(), folder, search, 1'000'000, std::nullopt);
                auto page = list_threads(s.db(), folder, search, 1'000'000, std::nullopt);
                ASSERT_EQ(page.ok(), all.ok());
                if (all.ok()) {
                    EXPECT_EQ(*page, *all);
                }
            }
    };
    compare("summaries");
    // A match older than another in its thread, the only one there with a summary: the
    // greatest is then the blob, which the row cannot read.
    s.sql("CREATE TEMP TABLE pick AS SELECT m.rowid AS r, m.thread_id AS t FROM messages m, "
          "messages n WHERE n.thread_id = m.thread_id AND n.internal_date > m.internal_date AND "
          "m.body_text = 'zuikis plan' AND n.body_text = m.body_text AND instr(m.labels || "
          "n.labels, 'TRASH') = 0 LIMIT 1; UPDATE messages SET summary = NULL WHERE thread_id = "
          "(SELECT t FROM pick); UPDATE messages SET summary = x'3132' WHERE rowid = (SELECT r "
          "FROM pick)");
    compare("a summary that is not text");
    s.sql("UPDATE messages SET internal_date = 1234567890123456 WHERE id IN ('a5', 'a6', 'a7')");
    compare("a long date");
}

TEST_F(Oracle, CountsMatchTheLiteralStatements) {
    EXPECT_EQ(folder_counts(db()), folder_counts_literal(db()));
}

TEST(OracleFallback, CountsOfOddlyTypedRowsComeFromTheLiteralStatements) {
    const char* odd[] = {
        "UPDATE messages SET snooze_until = 'later' WHERE id = 'o5'",
        "UPDATE messages SET is_unread = 1.5 WHERE id = 'o6'",
        "UPDATE messages SET category = 7 WHERE id = 'o7'",
        "INSERT INTO thread_project VALUES ('ot1', 'x', 0)",
    };
    for (const char* sql : odd) {
        SCOPED_TRACE(sql);
        StoreTest s;
        ASSERT_TRUE(
            synth::fill(s.db(),
                        synth::Mailbox(3, {.messages = 200, .tie_rate = 0.1, .id_prefix = "o"}))
                .ok());
        s.sql(sql);
        EXPECT_EQ(folder_counts(s.db()), folder_counts_literal(s.db()));
    }
}

TEST(OracleWalk, ALongWalkGivesWayToThePassWithTheSamePage) {
    // Most hits are new and in the trash, the inbox's are old: the walk for a short inbox page
    // passes most of the mailbox, past the point where it hands over to the pass over the hits.
    StoreTest s;
    ASSERT_TRUE(synth::fill(s.db(), synth::Mailbox(
                                        8, {.messages = 3000, .tie_rate = 0.3, .id_prefix = "w"}))
                    .ok());
    s.sql("UPDATE messages SET body_text = body_text || ' zuikis', labels = 'TRASH' WHERE rowid % "
          "150 = 0; UPDATE messages SET body_text = body_text || ' zuikis', labels = 'INBOX' WHERE "
          "rowid IN (7, 8, 9)");
    for (const char* folder : {"inbox", "trash", "all"})
        for (std::int64_t limit : {1, 2, 7, 100}) {
            SCOPED_TRACE(fmt::format("{} {}", folder, limit));
            auto all = list_threads_literal(s.db(), folder, "zuikis", 1'000'000, std::nullopt);
            auto literal = list_threads_literal(s.db(), folder, "zuikis", limit, std::nullopt);
            auto page = list_threads(s.db(), folder, "zuikis", limit, std::nullopt);
            ASSERT_TRUE(all.ok() && literal.ok() && page.ok());
            ASSERT_FALSE(literal->empty());
            expect_same_page(*page, *literal, *all, limit);
        }
}

TEST_F(Oracle, AskSearchMatchesTheLiteralStatement) {
    // Words of stored bodies, frequent and rare, alone and together, as prefixes too.
    std::vector<std::string> words;
    for (const char* id : {"o10", "o1500", "o2999"}) {
        auto row = get_message(db(), id);
        ASSERT_TRUE(row.ok() && *row) << id;
        std::istringstream body((*row)->body_text);
        for (std::string w; body >> w && words.size() % 4 != 3;)
            words.push_back(w);
        words.push_back(std::string(synth::kRareWord));
    }
    const std::vector<std::vector<std::string>> queries = {
        {words[0]},
        {words[1], words[2]},
        {words[3]},
        {words[4] + "*"},
        {words[5], words[6]},
        {std::string(synth::kRareWord)},
        {words[0], std::string(synth::kRareWord), words[7]}};
    for (const auto& terms : queries)
        for (std::int64_t limit : {1, 12, 30, 400}) {
            auto fast = ask_search(db(), terms, limit);
            auto slow = ask_search_literal(db(), terms, limit);
            ASSERT_TRUE(fast.ok() && slow.ok()) << terms[0];
            std::vector<std::string> a, b;
            for (const auto& r : *fast)
                a.push_back(r.id);
            for (const auto& r : *slow)
                b.push_back(r.id);
            EXPECT_EQ(a, b) << fmt::format("{} / {}", fmt::join(terms, " "), limit);
        }
}

// A store made for the ranking: lengths from one word to hundreds, hits in every column, a word
// in most rows (its weight floored), rows written twice (equal scores), hidden rows, diacritics,
// and rows deleted and rewritten, so the index holds delete markers too. Most queries' matches lie
// close together, so their bounds are gathered by rowid slot; "rare"'s lie far apart and are
// merged.
TEST(AskRankOracle, MatchesTheLiteralStatementOnAVariedStore) {
    StoreTest s;
    const std::vector<std::string> vocab = {
        "alpha",    "beta",   "gamma",  "delta",      "omega",    "quarterly",
        "quartet",  "quarry", "report", "Šiauliai",   "siauliai", "invoice",
        "invoices", "common", "rare",   "x.y@ex.com", "zeta"};
    std::mt19937 rng(19);
    auto word = [&] {
        // Skewed: the first words far more often than the last.
        std::geometric_distribution<std::size_t> pick(0.25);
        return vocab[std::min(pick(rng), vocab.size() - 1)];
    };
    auto words = [&](int n) {
        std::string out = n > 0 ? "common" : "";
        for (int i = 1; i < n; ++i)
            out += " " + word();
        return out;
    };
    const char* labels[] = {"INBOX", "INBOX,Work", "SENT", "TRASH", "SPAM", "DRAFT", "INBOX"};
    std::vector<Msg> mail;
    for (int i = 0; i < 700; ++i) {
        Msg m{fmt::format("r{}", i), fmt::format("t{}", i % 90), labels[rng() % 7], i % 50};
        const int length = std::uniform_int_distribution<int>(0, 9)(rng) == 0
                               ? std::uniform_int_distribution<int>(200, 600)(rng)
                               : std::uniform_int_distribution<int>(1, 40)(rng);
        m.body = words(length);
        m.subject = words(static_cast<int>(rng() % 5));
        m.from = rng() % 4 ? "someone@ex.com" : word() + "@ex.com";
        m.to = rng() % 5 ? "me@ex.com" : "x.y@ex.com";
        if (i % 9 == 4) { // a copy of the row before: the same score
            m.body = mail.back().body;
            m.subject = mail.back().subject;
            m.from = mail.back().from;
            m.to = mail.back().to;
        }
        mail.push_back(m);
    }
    s.add(mail);
    s.sql("DELETE FROM messages WHERE rowid % 13 = 0");
    s.sql("UPDATE messages SET body_text = body_text || ' rare quartet' WHERE rowid % 11 = 0");
    // Rowids below zero too; naming the body moves the row's index entry with it.
    s.sql("UPDATE messages SET rowid = -rowid, body_text = body_text WHERE rowid % 17 = 0");

    const std::vector<std::vector<std::string>> queries = {
        {"alpha"},          {"common"},           {"rare"},
        {"quar*"},          {"alpha", "beta"},    {"siauliai"},
        {"Šiauliai", "x"},  {"invoice*", "zeta"}, {"x.y@ex.com", "report", "omega"},
        {"common", "rare"}, {"gamma", "gamma*"},  {"delta", "quartet", "beta", "alpha", "zeta"},
        {"nowhere"}};
    for (const auto& terms : queries)
        for (std::int64_t limit : {1, 3, 12, 30, 1000}) {
            auto fast = ask_search(s.db(), terms, limit);
            auto slow = ask_search_literal(s.db(), terms, limit);
            ASSERT_TRUE(fast.ok() && slow.ok()) << terms[0];
            std::vector<std::string> a, b;
            for (const auto& r : *fast)
                a.push_back(r.id);
            for (const auto& r : *slow)
                b.push_back(r.id);
            EXPECT_EQ(a, b) << fmt::format("{} / {}", fmt::join(terms, " "), limit);
        }

    // A ranking borrows its connection's working memory: two held at once on one connection,
    // stepped in turn, give the orders each gives alone.
    auto order = [](AskRanking& ranking) {
        std::vector<std::int64_t> rowids;
        while (auto next = ranking.next()) {
            if (!*next)
                break;
            rowids.push_back(**next);
        }
        return rowids;
    };
    const std::string first = "\"common\" OR \"rare\"", second = "\"quar\"* OR \"alpha\"";
    const std::array<double, kFtsColumns> kWeights{4.0, 2.0, 1.0, 1.0};
    auto held = s.db().with_reader([&](Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(auto alone_a, AskRanking::scan(conn, first, kWeights));
        const auto want_a = order(alone_a);
        BRINDLET_TRY_ASSIGN(auto alone_b, AskRanking::scan(conn, second, kWeights));
        const auto want_b = order(alone_b);
        BRINDLET_TRY_ASSIGN(auto a, AskRanking::scan(conn, first, kWeights));
        BRINDLET_TRY_ASSIGN(auto b, AskRanking::scan(conn, second, kWeights));
        std::vector<std::int64_t> got_a, got_b;
        for (bool more = true; more;) {
            more = false;
            for (auto [ranking, got] : {std::pair{&a, &got_a}, std::pair{&b, &got_b}})
                if (auto next = ranking->next(); next && *next) {
                    got->push_back(**next);
                    more = true;
                }
        }
        EXPECT_FALSE(want_a.empty());
        EXPECT_EQ(got_a, want_a);
        EXPECT_EQ(got_b, want_b);
        return {};
    });
    EXPECT_TRUE(held.ok());
}

// The running totals against the literal statements through a long random run of every write
// that can move a count, compared after every batch.
class OracleWrites : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            synth::fill(store.db(),
                        synth::Mailbox(5, {.messages = 1500, .tie_rate = 0.3, .id_prefix = "w"}))
                .ok());
        auto ids = store.db().with_reader([](Connection& conn) {
            return collect_all<std::pair<std::string, std::string>>(
                conn, "SELECT id, thread_id FROM messages", {},
                [](const Statement& row) -> Result<std::pair<std::string, std::string>> {
                    return std::pair{row.column_text(0), row.column_text(1)};
                });
        });
        ASSERT_TRUE(ids.ok());
        for (auto& [id, thread] : *ids) {
            messages.push_back(id);
            threads.push_back(thread);
        }
    }

    template <class T> const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    }
    bool coin(double p) { return std::bernoulli_distribution(p)(rng); }
    std::string label() {
        static const std::vector<std::string> labels{"INBOX",   "TRASH",   "STARRED", "DRAFT",
                                                     "SENT",    "UNREAD",  "SPAM",    "Label_1",
                                                     "Label_2", "Label_77"};
        return pick(labels);
    }

    records::MessageView new_message() {
        records::MessageView m;
        m.id = fmt::format("n{}", next++);
        m.thread_id = coin(0.6) ? pick(threads) : fmt::format("nt{}", next);
        m.internal_date = std::uniform_int_distribution<std::int64_t>(0, 2'000'000)(rng);
        std::vector<std::string> labels;
        for (int i = 0; i < 3; ++i)
            if (coin(0.5))
                labels.push_back(label());
        m.labels = fmt::format("{}", fmt::join(labels, ","));
        m.is_unread = m.labels.find("UNREAD") != std::string::npos;
        messages.push_back(m.id);
        threads.push_back(m.thread_id);
        return m;
    }

    // One write of a random kind; its result may be a failure for a message or thread that
    // another write took away, which is fine: the counts must follow whatever was written.
    void random_write() {
        Db& db = store.db();
        static const std::vector<std::string> categories{"reply", "people", "info", "newsletter",
                                                         "other"};
        switch (std::uniform_int_distribution<int>(0, 11)(rng)) {
        case 0: {
            std::vector<records::MessageView> batch;
            for (int i = 0; i < 8; ++i)
                batch.push_back(new_message());
            (void)upsert_messages(db, batch);
            break;
        }
        case 1:
            (void)delete_message(db, pick(messages));
            break;
        case 2:
            (void)modify_message_labels(db, pick(messages), {label()}, {label()});
            break;
        case 3:
            (void)modify_thread_labels(db, pick(threads), {label()}, {label()});
            break;
        case 4:
            (void)set_thread_snooze(db, pick(threads), coin(0.5) ? 0 : 5'000'000);
            break;
        case 5:
            (void)update_thread_category(db, pick(threads), pick(categories));
            break;
        case 6:
            (void)assign_thread_project(db, pick(threads),
                                        std::uniform_int_distribution<int>(0, 4)(rng), coin(0.3));
            break;
        case 7: {
            // A message moved to another thread, as a later Message-ID match does.
            auto m = get_message(db, pick(messages));
            if (m && *m) {
                (*m)->thread_id = pick(threads);
                (void)upsert_message(db, **m);
            }
            break;
        }
        case 8:
            (void)rekey_message(db, pick(messages), fmt::format("r{}", next++), label());
            break;
        case 9:
            (void)remove_label_everywhere(db, coin(0.5) ? "Label_1" : "STARRED");
            break;
        case 10:
            (void)reply_to_people(db, pick(threads));
            break;
        case 11:
            (void)delete_project(db, std::uniform_int_distribution<int>(1, 20)(rng));
            break;
        }
    }

    StoreTest store;
    std::mt19937_64 rng{2024};
    std::vector<std::string> messages, threads;
    int next = 0;
};

TEST_F(OracleWrites, TotalsFollowEveryKindOfWrite) {
    for (int batch = 0; batch < 60; ++batch) {
        for (int i = 0; i < 50; ++i)
            random_write();
        SCOPED_TRACE(batch);
        ASSERT_EQ(folder_counts(store.db()), folder_counts_literal(store.db()));
    }
    ASSERT_TRUE(wipe_mail_tables(store.db()).ok());
    EXPECT_EQ(folder_counts(store.db()), folder_counts_literal(store.db()));
    std::vector<records::MessageView> again;
    for (int i = 0; i < 20; ++i)
        again.push_back(new_message());
    ASSERT_TRUE(upsert_messages(store.db(), again).ok());
    EXPECT_EQ(folder_counts(store.db()), folder_counts_literal(store.db()));
}

TEST_F(OracleWrites, ABatchThatFailsHalfWayLeavesTheTotalsTrue) {
    std::vector<records::MessageView> batch;
    for (int i = 0; i < 40; ++i)
        batch.push_back(new_message());
    const auto before = folder_counts(store.db());
    Status st;
    store.db().with_writer([&](Connection& conn) {
        testing::DbFault fault(conn, testing::Fault::abort_write, 300);
        st = in_transaction(conn, [&]() -> Status {
            for (const auto& m : batch)
                BRINDLET_TRY(upsert_message(conn, m));
            return {};
        });
        EXPECT_TRUE(fault.fired());
    });
    EXPECT_FALSE(st.ok());
    EXPECT_EQ(folder_counts(store.db()), before);
    EXPECT_EQ(folder_counts(store.db()), folder_counts_literal(store.db()));
}

// Stores written before the totals existed, or by an older version of them, are rebuilt at open.
TEST(CountSummary, AMissingOrOlderSummaryIsRebuiltAtOpen) {
    testing::TestFolder dir;
    const auto path = dir.path() / "old.sqlite3";
    auto change = [&](const char* sql) {
        auto db = open_db(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(
            (*db)->with_writer([&](Connection& conn) { return exec_batch(conn, sql); }).ok());
    };
    {
        auto db = open_db(path);
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(synth::fill(**db, synth::Mailbox(9, {.messages = 300, .id_prefix = "m"})).ok());
    }
    for (const char* damage :
         {"UPDATE settings SET value = '0' WHERE key = 'count_summary_version'; DELETE FROM "
          "count_totals;",
          "DROP TRIGGER tc_msg_au; DELETE FROM count_totals;"}) {
        SCOPED_TRACE(damage);
        change(damage);
        auto db = open_db(path);
        ASSERT_TRUE(db.ok());
        EXPECT_GT(folder_counts(**db).at("inbox"), 0);
        EXPECT_EQ(folder_counts(**db), folder_counts_literal(**db));
    }
}

} // namespace
} // namespace brindlet::db::test
