/*
 * Writes messages into a store and reads them back two ways: through the message calls, and
 * through raw SQL for what must be seen in the tables themselves, such as rowids and full-text
 * hits. Each test builds its own StoreTest, so no rows carry over between tests. Raw SQL also
 * plants values that the tests want the reading calls to meet, such as malformed attachments or a
 * blob body.
 */
#include "db/labels.h"
#include "db/messages.h"
#include "db/rows.h"
#include "db/thread_list.h"
#include "db/thread_rows.h"
#include "unit/db/fixture.h"

#include <gtest/gtest.h>

namespace brindlet::db::test {
namespace {

// Lets a test see whether a row was updated in place or replaced: msg_fts entries are matched to
// messages by rowid. An id with no row gives -1.
std::int64_t rowid_of(StoreTest& s, const std::string& id) {
    return s.db()
        .with_writer([&](Connection& c) {
            return query_int64(c, "SELECT rowid FROM messages WHERE id = ?1", {id});
        })
        .value()
        .value_or(-1);
}

// Asks the index directly rather than through a thread search, so an entry left behind by an
// update or delete would be counted.
std::int64_t fts_hits(StoreTest& s, const std::string& match) {
    return s.db()
        .with_writer([&](Connection& c) {
            return query_int64(c, "SELECT COUNT(*) FROM msg_fts WHERE msg_fts MATCH ?1", {match});
        })
        .value()
        .value_or(-1);
}

TEST(Messages, UpsertAgainKeepsRowidCategorySnoozeSummaryAndBulk) {
    StoreTest s;
    auto m = make_message({"m1", "t1", "INBOX,UNREAD", 10, "old subject"});
    m.bulk = "newsletter";
    ASSERT_TRUE(upsert_message(s.db(), m).ok());
    auto rowid = rowid_of(s, "m1");
    ASSERT_TRUE(update_thread_category(s.db(), "t1", "info").ok());
    ASSERT_TRUE(set_thread_snooze(s.db(), "t1", 99).ok());
    s.sql("UPDATE messages SET summary = 'sum' WHERE id = 'm1'");

    // The second write changes what the first one stored, while category, snooze and summary were
    // set outside upsert_message and must outlive it. The empty bulk must not erase "newsletter"
    // either.
    m.subject = "fresh subject";
    m.labels = "INBOX";
    m.is_unread = false;
    m.bulk = "";
    m.attachments = {{"a", "f.pdf", "application/pdf", 1, std::nullopt}};
    ASSERT_TRUE(upsert_message(s.db(), m).ok());

    auto got = get_message(s.db(), "m1");
    // The outer layer is the query's outcome and the inner one whether the row exists, so both are
    // checked before the double dereference.
    ASSERT_TRUE(got.ok() && got->has_value());
    const auto& v = **got;
    EXPECT_EQ(v.category, "info");
    EXPECT_EQ(v.summary, "sum");
    EXPECT_EQ(v.bulk, "newsletter");
    EXPECT_EQ(v.labels, "INBOX");
    EXPECT_FALSE(v.is_unread);
    EXPECT_EQ(v.attachments.size(), 1u);
    EXPECT_EQ(rowid_of(s, "m1"), rowid);
    auto snooze = s.db().with_writer([](Connection& c) {
        return query_int64(c, "SELECT snooze_until FROM messages WHERE id = 'm1'");
    });
    EXPECT_EQ(snooze.value(), 99);
    EXPECT_EQ(fts_hits(s, "fresh"), 1);
    // Finding "fresh" alone would not show that the earlier subject's words were taken out of the
    // index.
    EXPECT_EQ(fts_hits(s, "old"), 0);

    // A bulk value that is not empty does replace the stored one.
    m.bulk = "list";
    ASSERT_TRUE(upsert_message(s.db(), m).ok());
    EXPECT_EQ((*get_message(s.db(), "m1"))->bulk, "list");
}

TEST(Messages, ReadsOptionalsAttachmentsAndRefs) {
    StoreTest s;
    auto m = make_message({"m1", "t1", "INBOX", 10});
    m.references = "<a@b>";
    ASSERT_TRUE(upsert_message(s.db(), m).ok());
    auto v = **get_message(s.db(), "m1");
    EXPECT_FALSE(v.summary.has_value());
    EXPECT_FALSE(v.category.has_value());
    EXPECT_EQ(v.references, "<a@b>");
    // The references field lives in a column called refs; REFERENCES is an SQL keyword.
    auto refs = s.db().with_writer(
        [](Connection& c) { return query_text(c, "SELECT refs FROM messages WHERE id = 'm1'"); });
    EXPECT_EQ(refs.value(), "<a@b>");

    // An empty list, an empty string, text that is not JSON and an entry with a fractional size
    // each read as no attachments, not as an error. The empty category comes back as a present
    // empty string, unlike the absent one above.
    for (std::string stored : {"[]", "", "not json", "[{\"size\":1.5}]"}) {
        s.sql("UPDATE messages SET attachments = '" + stored + "', category = '' WHERE id = 'm1'");
        auto read = **get_message(s.db(), "m1");
        EXPECT_TRUE(read.attachments.empty()) << stored;
        EXPECT_EQ(read.category, "");
    }
}

// A missing message or thread is an ordinary empty answer, and deleting one succeeds.
TEST(Messages, MissingRowsAndThreads) {
    StoreTest s;
    auto none = get_message(s.db(), "nope");
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());
    EXPECT_TRUE(thread_messages(s.db(), "nope")->empty());
    EXPECT_TRUE(delete_message(s.db(), "nope").ok());
    EXPECT_FALSE(message_exists(s.db(), "nope"));
}

TEST(Messages, StoredIdsAreTheOnesEachLookupFinds) {
    StoreTest s;
    s.add({{"a", "t", "INBOX", 10, "x"},
           {"Ąžuolas/1", "t", "INBOX", 20, "x"},
           {"q\"'\\", "u", "", 30, "x"}});
    // Of these eight, "a" repeats, while "b", "", "A" and the lower-case "ąžuolas/1" are not
    // stored, which leaves three. Ids match by exact case, also beyond ASCII, and quotes or a
    // backslash must survive the batch lookup.
    const std::vector<std::string> asked{"a",      "b", "Ąžuolas/1", "ąžuolas/1",
                                         "q\"'\\", "a", "",          "A"};
    std::set<std::string> one_by_one;
    for (const auto& id : asked)
        if (message_exists(s.db(), id))
            one_by_one.insert(id);
    EXPECT_EQ(stored_message_ids(s.db(), asked), one_by_one);
    EXPECT_EQ(one_by_one.size(), 3u);
    EXPECT_TRUE(stored_message_ids(s.db(), {}).empty());
}

TEST(Messages, ThreadMessagesOldestFirstAndDeleteLeavesIndex) {
    StoreTest s;
    // The newer message is added first, so insertion order cannot pass for date order.
    s.add({{"b", "t", "INBOX", 20, "second"}, {"a", "t", "INBOX", 10, "first"}});
    auto list = thread_messages(s.db(), "t");
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "a");
    EXPECT_TRUE(message_exists(s.db(), "a"));
    ASSERT_TRUE(delete_message(s.db(), "a").ok());
    EXPECT_FALSE(message_exists(s.db(), "a"));
    EXPECT_EQ(fts_hits(s, "first"), 0);
}

TEST(Messages, WrongTypedBodyFailsFullReadsButNotBodilessRows) {
    StoreTest s;
    fill_fixture(s);
    // SQLite keeps a blob as it is in a text column, so reads that load the body fail, while
    // thread rows that don't need it still succeed.
    s.sql("UPDATE messages SET body_text = X'00ff' WHERE id = 'm08a'");
    auto one = get_message(s.db(), "m08a");
    ASSERT_FALSE(one.ok());
    EXPECT_TRUE(one.error().starts_with("DB klaida: ")) << one.error();
    EXPECT_FALSE(thread_messages(s.db(), "t08").ok());

    auto rows = threads_without_bodies(s.db(), {"t08"});
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].mine_last, "forward");
    EXPECT_EQ((*rows)[0].mine_at, 240);

    auto listed = list_threads(s.db(), "sent", "", 100, std::nullopt);
    ASSERT_TRUE(listed.ok()) << listed.error();
    for (const auto& r : *listed) {
        if (r.thread_id == "t08") {
            EXPECT_EQ(r.mine_last, "reply");
        }
    }

    // SQLite would convert this text to 0 if asked for an integer; the read must fail instead of
    // returning a false date.
    s.sql("UPDATE messages SET internal_date = 'x' WHERE id = 'm01a'");
    EXPECT_FALSE(get_message(s.db(), "m01a").ok());
}

} // namespace
} // namespace brindlet::db::test
