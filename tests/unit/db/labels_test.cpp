/*
 * Checks the operations on a message's labels, which are stored as one comma-separated text, and
 * on its id, thread and category. Each test fills its own StoreTest, runs an operation and reads
 * the result back, either as raw text through stored_labels or through get_message and other
 * queries. The raw text shows order and separators, while get_message shows whether the unread
 * flag followed the labels. The last test runs edits from several threads against one message.
 */
#include "db/labels.h"
#include "db/messages.h"
#include "db/rows.h"
#include "unit/db/fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace brindlet::db::test {
namespace {

using Labels = std::vector<std::string>;

std::string stored_labels(StoreTest& s, const std::string& id) {
    return s.db()
        .with_writer([&](Connection& c) {
            return query_text(c, "SELECT labels FROM messages WHERE id = ?1", {id});
        })
        .value()
        .value_or("<none>");
}

TEST(Labels, MembershipIsExact) {
    StoreTest s;
    // Label_1 is the start of Label_12, so a search for part of the text would wrongly find both
    // messages.
    s.add({{"one", "t1", "Label_1", 1}, {"twelve", "t2", "Label_12", 2}});
    EXPECT_EQ(*threads_with_label(s.db(), "Label_1"), Labels{"t1"});
    auto ids = ids_with_label(s.db(), "Label_1");
    ASSERT_EQ(ids->size(), 1u);
    EXPECT_EQ((*ids)[0], (std::pair<std::string, std::int64_t>{"one", 1}));
    ASSERT_TRUE(remove_label_everywhere(s.db(), "Label_1").ok());
    EXPECT_EQ(stored_labels(s, "one"), "");
    EXPECT_EQ(stored_labels(s, "twelve"), "Label_12");
}

TEST(Labels, SetAndModify) {
    StoreTest s;
    s.add({{"m", "t", "UNREAD,INBOX,Label_3", 1}});
    // The first list is added and the second removed. INBOX is in both: it is taken out first and
    // then appended, so it moves from the middle to the end.
    ASSERT_TRUE(modify_message_labels(s.db(), "m", {"INBOX"}, {"INBOX"}).ok());
    EXPECT_EQ(stored_labels(s, "m"), "UNREAD,Label_3,INBOX");

    // Label names are case-sensitive: "unread" does not make the message unread.
    ASSERT_TRUE(set_message_labels(s.db(), "m", {"INBOX", "unread"}).ok());
    EXPECT_FALSE((*get_message(s.db(), "m"))->is_unread);
    ASSERT_TRUE(set_message_labels(s.db(), "m", {"UNREAD"}).ok());
    EXPECT_TRUE((*get_message(s.db(), "m"))->is_unread);

    // Raw SQL puts empty parts into the list. Reading skips them, so writing the result back
    // leaves "INBOX,UNREAD".
    s.sql("UPDATE messages SET labels = 'INBOX,,UNREAD,' WHERE id = 'm'");
    auto read = message_labels(s.db(), "m");
    EXPECT_EQ(read, (Labels{"INBOX", "UNREAD"}));
    ASSERT_TRUE(set_message_labels(s.db(), "m", read).ok());
    EXPECT_EQ(stored_labels(s, "m"), "INBOX,UNREAD");

    // Editing a message or thread that does not exist succeeds and creates no row.
    EXPECT_TRUE(modify_message_labels(s.db(), "absent", {"X"}, {}).ok());
    EXPECT_EQ(stored_labels(s, "absent"), "<none>");
    EXPECT_TRUE(modify_thread_labels(s.db(), "no-thread", {"X"}, {}).ok());
    EXPECT_TRUE(message_labels(s.db(), "absent").empty());
}

TEST(Labels, ModifyThreadTouchesEveryMessage) {
    StoreTest s;
    s.add({{"a", "t", "INBOX,UNREAD", 1}, {"b", "t", "INBOX", 2}, {"c", "u", "INBOX", 3}});
    // Message b never had UNREAD, so removing a label that is absent must do no harm. Message c is
    // in another thread and stays as it was.
    ASSERT_TRUE(modify_thread_labels(s.db(), "t", {"TRASH"}, {"INBOX", "UNREAD"}).ok());
    EXPECT_EQ(stored_labels(s, "a"), "TRASH");
    EXPECT_FALSE((*get_message(s.db(), "a"))->is_unread);
    EXPECT_EQ(stored_labels(s, "b"), "TRASH");
    EXPECT_EQ(stored_labels(s, "c"), "INBOX");
    EXPECT_EQ(*thread_message_ids(s.db(), "t"), (Labels{"a", "b"}));
}

TEST(Labels, RemoveEverywhere) {
    StoreTest s;
    // The label stands alone, in the middle and at the front, so each way of closing the gap is
    // covered; Label_50 must survive.
    s.add({{"a", "t", "Label_5", 1},
           {"b", "t", "INBOX,Label_5,UNREAD", 2},
           {"c", "t", "Label_5,INBOX,Label_50", 3}});
    ASSERT_TRUE(remove_label_everywhere(s.db(), "Label_5").ok());
    EXPECT_EQ(stored_labels(s, "a"), "");
    EXPECT_EQ(stored_labels(s, "b"), "INBOX,UNREAD");
    EXPECT_EQ(stored_labels(s, "c"), "INBOX,Label_50");
    EXPECT_TRUE((*get_message(s.db(), "b"))->is_unread);
}

TEST(Labels, ThreadUserLabelsAddsOnlyNewUserLabels) {
    StoreTest s;
    // For thread t the row starts with INBOX and gains Label_3 once, though two messages carry it,
    // and Label_9. STARRED is left out because it is not a user label.
    s.add({{"a", "t", "Label_3,STARRED", 1}, {"b", "t", "Label_3,Label_9", 2}, {"c", "u", "X", 3}});
    std::vector<records::ThreadRow> rows(3);
    rows[0].thread_id = "t";
    rows[0].labels = "INBOX";
    rows[1].thread_id = "u";
    // With nothing to add, the text stays exactly as it was, including its empty part.
    rows[1].labels = "X,,Y";
    rows[2].thread_id = "unknown";
    thread_user_labels(s.db(), rows);
    EXPECT_EQ(rows[0].labels, "INBOX,Label_3,Label_9");
    EXPECT_EQ(rows[1].labels, "X,,Y");
    EXPECT_EQ(rows[2].labels, "");
    std::vector<records::ThreadRow> none;
    thread_user_labels(s.db(), none);
}

TEST(Labels, Identity) {
    StoreTest s;
    // Msg has no field for the Message-ID header, so it is set on the finished view.
    auto with_header = [](Msg m, std::string header) {
        auto v = make_message(m);
        v.message_id_header = std::move(header);
        return v;
    };
    // Two rows share the header <h1>, as when a local copy and its server version are both stored.
    ASSERT_TRUE(upsert_message(s.db(), with_header({"p:1", "t", "INBOX", 1}, "<h1>")).ok());
    ASSERT_TRUE(upsert_message(s.db(), with_header({"srv-1", "t", "INBOX", 1}, "<h1>")).ok());
    ASSERT_TRUE(upsert_message(s.db(), with_header({"srv-2", "t", "INBOX", 1}, "<h2>")).ok());
    EXPECT_FALSE(rekey_local_message(s.db(), "", "x"));
    EXPECT_FALSE(rekey_local_message(s.db(), "<h2>", "x"));
    // The target id is already taken by a row, so the outcome is one message: p:1 disappears and
    // srv-1 stays.
    EXPECT_TRUE(rekey_local_message(s.db(), "<h1>", "srv-1"));
    EXPECT_FALSE(message_exists(s.db(), "p:1"));
    EXPECT_TRUE(message_exists(s.db(), "srv-1"));
    EXPECT_EQ(thread_id_for_message_id(s.db(), "<h2>"), "t");
    EXPECT_EQ(thread_id_for_message_id(s.db(), "<none>"), std::nullopt);

    // The new labels replace the old ones, so INBOX is gone after the change of id.
    ASSERT_TRUE(rekey_message(s.db(), "srv-2", "srv-3", "SENT").ok());
    EXPECT_EQ(stored_labels(s, "srv-3"), "SENT");

    // The prefix has 8 characters but 10 bytes in UTF-8, so mixing up the two lengths would show
    // here. Ąžuolai/3 differs from it only in the letter before the slash.
    s.add({{"Ąžuolas/1", "f", "INBOX", 1},
           {"Ąžuolas/2", "f", "INBOX", 2},
           {"Ąžuolai/3", "f", "X", 3}});
    auto listed = messages_by_prefix(s.db(), "Ąžuolas/");
    EXPECT_EQ(listed->size(), 2u);
    ASSERT_TRUE(delete_messages_by_prefix(s.db(), "Ąžuolas/").ok());
    EXPECT_FALSE(message_exists(s.db(), "Ąžuolas/1"));
    EXPECT_TRUE(message_exists(s.db(), "Ąžuolai/3"));
}

TEST(Labels, SnoozeAndCategory) {
    StoreTest s;
    s.add({{"a", "t", "INBOX", 1}, {"b", "t", "INBOX", 2}});
    EXPECT_EQ(stored_thread_category(s.db(), "t"), std::nullopt);
    ASSERT_TRUE(update_thread_category(s.db(), "t", "reply").ok());
    // The later message now has an empty category, yet the thread still reports "reply" from the
    // other one.
    s.sql("UPDATE messages SET category = '' WHERE id = 'b'");
    EXPECT_EQ(stored_thread_category(s.db(), "t"), "reply");
    ASSERT_TRUE(reply_to_people(s.db(), "t").ok());
    EXPECT_EQ(stored_thread_category(s.db(), "t"), "people");
    // Only "reply" turned into "people"; the empty category was not filled in.
    EXPECT_EQ((*get_message(s.db(), "b"))->category, "");
}

TEST(Labels, ConcurrentEditsAreNeverLost) {
    StoreTest s;
    s.add({{"m", "t", "INBOX", 1}});
    constexpr int kThreads = 8;
    for (int round = 0; round < 200; ++round) {
        std::vector<std::thread> workers;
        // Each worker needs its own copy of i, since the loop goes on while it runs. The other
        // captures can be references because all workers are joined within the round.
        for (int i = 0; i < kThreads; ++i)
            workers.emplace_back([&, i] {
                auto label = "Label_" + std::to_string(i);
                EXPECT_TRUE(modify_message_labels(s.db(), "m", {label}, {}).ok());
            });
        for (auto& w : workers)
            w.join();
        auto labels = message_labels(s.db(), "m");
        // Eight added labels plus INBOX make nine. If two edits read the same old list, the later
        // write would drop the other's label and the count would be lower.
        ASSERT_EQ(labels.size(), kThreads + 1u) << "round " << round;
        // Goes back to INBOX alone; otherwise the labels would already be there in the next round
        // and a lost edit could go unnoticed.
        ASSERT_TRUE(set_message_labels(s.db(), "m", {"INBOX"}).ok());
    }
}

} // namespace
} // namespace brindlet::db::test
