/*
 * Checks the reads that need only the local databases: the unified inbox and its paging, unread
 * counts, lookups by id, search bounds, sent texts, login codes and excerpts. Each test writes
 * rows through store() and then calls the function on the shared state. The unified list draws on
 * the accounts in state->store.accounts, whose order settles ties. "main" joins it only after
 * set_main_email(), so tests that expect its rows call that first.
 */
#include "cmd/mail/counts.h"
#include "cmd/mail/list.h"
#include "cmd/mail/search.h"
#include "unit/mailbox/mailbox_fixture.h"

#include <gtest/gtest.h>

namespace brindlet::cmd::mail {
namespace {

using testing::mail;

class MailboxLists : public testing::MailboxFixture {
protected:
    // "account:thread" of each row.
    std::vector<std::string> unified(std::optional<std::int64_t> before = std::nullopt,
                                     const std::string& search = "") {
        auto rows = list_unified(*state, "inbox", search, before);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // here. After a failure value_or({}) gives no rows, so the caller's comparison still runs.
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::string> out;
        for (const auto& row : rows.value_or({}))
            out.push_back(row.account_id + ":" + row.row.thread_id);
        return out;
    }
};

TEST_F(MailboxLists, UnifiedTakesPartOnlyWithAnAddress) {
    {
        // The lock must be released at the end of this block: store() below reaches db_of(), which
        // takes store_lock again on the same thread.
        std::unique_lock lock(state->store_lock);
        state->store.accounts.resize(1); // "main" alone, without account_email
    }
    store("main", mail("m1", "t1", 10));
    // The row is stored and would be listed; only the missing address keeps "main" out.
    EXPECT_TRUE(unified().empty());
    set_main_email("me@x.lt");
    EXPECT_EQ(unified(), (std::vector<std::string>{"main:t1"}));
    add_account(testing::imap_account("blank", "")); // sign-in never finished
    // At time 20 this row would come before t1, so the unchanged list shows that the whole account
    // is left out.
    store("blank", mail("b1", "tb", 20));
    EXPECT_EQ(unified(), (std::vector<std::string>{"main:t1"}));
}

TEST_F(MailboxLists, UnifiedMergeOrderTiesAndDuplicates) {
    set_main_email("me@x.lt");
    store("main", mail("m1", "shared", 50));
    store("a1", mail("x1", "shared", 50)); // same thread, same time: the earlier account's row
    store("a1", mail("x2", "t-a1", 70));
    store("a2", mail("y1", "t-a2", 70)); // tie with a1: the account order
    store("a2", mail("y2", "shared2", 90));
    store("a1", mail("x3", "shared2", 30)); // older copy of a2's thread is dropped
    // Times run 90, 70, 70, 50. At 70 a1 comes before a2, and of the two copies of "shared" at 50
    // main's is kept. a1's copy of shared2 at 30 loses to a2's at 90, so six stored rows give
    // four.
    EXPECT_EQ(unified(),
              (std::vector<std::string>{"a2:shared2", "a1:t-a1", "a2:t-a2", "main:shared"}));
    // A thread whose newest time equals the cursor is not on the next page.
    // Each page merges on its own: a1's older copy of shared2 is all this page holds of it.
    EXPECT_EQ(unified(70), (std::vector<std::string>{"main:shared", "a1:shared2"}));
}

TEST_F(MailboxLists, UnifiedFirstPageIsTheNewestHundredOfAll) {
    // a1 gets the even times 1000 to 1298 and a2 the odd times 1001 to 1191, so no two rows tie
    // and the expected order is unambiguous.
    for (int i = 0; i < 150; ++i)
        store("a1", mail("x" + std::to_string(i), "a" + std::to_string(i), 1000 + 2 * i));
    for (int i = 0; i < 20; ++i)
        store("a2", mail("y" + std::to_string(i), "b" + std::to_string(i), 1001 + 10 * i));
    // A search of blanks alone counts as no search and lists everything.
    auto rows = list_unified(*state, "inbox", "  ", std::nullopt);
    ASSERT_TRUE(rows) << rows.error();
    // The cut falls at time 1116: 92 rows of a1 and 8 of a2 (1121 to 1191) are that new. The limit
    // therefore applies to the merged list, not to each account.
    ASSERT_EQ(rows->size(), 100u);
    // All 170 times, newest first; the 100th is the cut.
    std::vector<std::int64_t> all;
    for (int i = 0; i < 150; ++i)
        all.push_back(1000 + 2 * i);
    for (int i = 0; i < 20; ++i)
        all.push_back(1001 + 10 * i);
    // Sorting through reverse iterators leaves the vector in descending order.
    std::sort(all.rbegin(), all.rend());
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ((*rows)[i].row.internal_date, all[i]) << i;
}

TEST_F(MailboxLists, UnifiedSkipsADatabaseThatWillNotOpen) {
    auto broken = testing::imap_account("bad", "bad@x.lt");
    // A file name that climbs to the parent directory gives an account whose database is not
    // opened. The other accounts must still be listed and counted.
    broken.db_file = "../escape.sqlite3";
    add_account(broken);
    store("a1", mail("x1", "t1", 5));
    EXPECT_EQ(unified(), (std::vector<std::string>{"a1:t1"}));
    // x1 carries INBOX without UNREAD, so zero is the true sum of the accounts that do open.
    EXPECT_EQ(counts_unified(*state).inbox_unread, 0);
}

TEST_F(MailboxLists, CountsSumOnlyTheSharedKeys) {
    for (int i = 0; i < 3; ++i)
        store("a1", mail("x" + std::to_string(i), "a" + std::to_string(i), 10 + i,
                         "INBOX,UNREAD,Label_1"));
    for (int i = 0; i < 4; ++i)
        store("a2", mail("y" + std::to_string(i), "b" + std::to_string(i), 10 + i, "INBOX,UNREAD"));
    auto one = counts(accounts::scope_for(ctx(), "a1").value());
    EXPECT_EQ(one.inbox_unread, 3);
    // One account's own counts do hold "scheduled" and the label keys, which the loop further down
    // requires to be absent from the sum.
    EXPECT_EQ(one.folders.count("scheduled"), 1u);
    EXPECT_EQ(one.folders.count("label:Label_1"), 1u);

    auto two = counts(accounts::scope_for(ctx(), "a2").value());
    auto all = counts_unified(*state);
    // 3 unread in a1 and 4 in a2.
    EXPECT_EQ(all.inbox_unread, 7);
    EXPECT_EQ(all.folders["inbox"], 7);
    EXPECT_EQ(all.scheduled, 0);
    for (const auto& [key, value] : all.folders) {
        EXPECT_FALSE(key.starts_with("label:") || key.starts_with("project:") || key == "scheduled")
            << key;
        if (key.starts_with("tab:")) {
            // operator[] yields 0 for a key an account does not have, so a tab found in only one
            // of them still adds up.
            EXPECT_EQ(value, one.folders[key] + two.folders[key]) << key;
        }
    }
}

TEST_F(MailboxLists, StoredMessagesAndThreads) {
    store("main", mail("m1", "t1", 10, "INBOX,UNREAD"));
    store("main", mail("m2", "t1", 20, "INBOX"));
    store("main", mail("m3", "t2", 30, "INBOX"));
    auto one = message_local(ctx(), "m2");
    // Two layers: the outer result says whether the read worked, the inner optional whether the
    // message exists. An unknown id is a successful read with nothing inside, as "nope" shows.
    ASSERT_TRUE(one && *one);
    EXPECT_EQ((**one).thread_id, "t1");
    auto none = message_local(ctx(), "nope");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    auto thread = thread_local_messages(ctx(), "t1");
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread->size(), 2u);
    // A thread's messages come oldest first: m1 at 10, then m2 at 20.
    EXPECT_EQ((*thread)[0].id, "m1");
    auto rows = threads_by_id(ctx(), {"t1", "t2", "missing"});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // Rows follow the newest message and not the order asked for: t2 at 30 precedes t1 at 20. The
    // unknown id simply has no row.
    EXPECT_EQ((*rows)[0].thread_id, "t2");
}

// A search is bounded in characters and in words, both lists alike; white space around it
// does not count.
TEST_F(MailboxLists, SearchesPastTheBoundAreRefused) {
    set_main_email("me@x.lt");
    auto m = mail("m1", "t1", 10);
    m.subject = "žodis";
    store("main", m);
    std::string words_at; // 64 words of two characters, 191 characters
    // Each word is two characters but three bytes. The letters repeat after 26 words, so " zz" can
    // be refused as the 65th only if repeated words count again.
    for (int i = 0; i < 64; ++i)
        words_at += (i ? " " : "") + std::string("ž") + static_cast<char>('a' + i % 26);
    std::string chars_at;
    for (int i = 0; i < 1000; ++i)
        chars_at += "ą"; // one word of 1,000 characters, 2,000 bytes
    struct Case {
        std::string search;
        bool accepted;
    };
    // 64 words pass and 65 fail; 1,000 characters pass and 1,001 fail. The million letters form a
    // single word, so only the character bound can refuse them.
    const Case cases[] = {
        {words_at, true},
        {words_at + " zz", false},
        {words_at + " z", true}, // a single letter is no word of the search
        {chars_at, true},
        {chars_at + "ą", false},
        {"  " + chars_at + "\n", true},
        {std::string(1'000'000, 'w'), false},
    };
    for (const auto& c : cases) {
        // Shortened so that a failure does not print a million letters.
        SCOPED_TRACE(c.search.substr(0, 40));
        auto one = list_messages(ctx(), "inbox", c.search, std::nullopt);
        auto all = list_unified(*state, "inbox", c.search, std::nullopt);
        EXPECT_EQ(one.ok(), c.accepted);
        EXPECT_EQ(all.ok(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(one.error(), kSearchTooLong);
            EXPECT_EQ(all.error(), kSearchTooLong);
        }
    }
    EXPECT_EQ(list_messages(ctx(), "inbox", " žodis ", std::nullopt)->size(), 1u);
}

TEST_F(MailboxLists, SentTextsCutAtCharacters) {
    auto sent = mail("s1", "t1", 10, "SENT");
    // 1,501 characters, of which the first 1,500 are kept. "ą" is the 1,500th and takes two bytes,
    // so a cut at 1,500 bytes would split it.
    sent.body_text = std::string(1499, 'a') + "ąb";
    store("main", sent);
    // Newer than the sent message and labelled SENT too, yet DRAFT keeps it out of the texts.
    auto draft = mail("d1", "t2", 20, "SENT,DRAFT");
    draft.body_text = "draft";
    store("main", draft);
    auto texts = sent_texts(ctx());
    ASSERT_TRUE(texts) << texts.error();
    EXPECT_EQ(*texts, (std::vector<std::string>{std::string(1499, 'a') + "ą"}));
}

TEST_F(MailboxLists, LoginCodesNewestThreeOfTheLastQuarterHour) {
    const std::int64_t now = 10'000'000;
    state->mailbox.clock = [now] {
        return now;
    };
    // The detector is a replaceable slot; this one finds a code in any message whose subject
    // contains "code".
    state->mailbox.detect_login_code =
        [](const records::MessageView& m) -> std::optional<records::CodeItem> {
        if (m.subject.find("code") == std::string::npos)
            return std::nullopt;
        return records::CodeItem{m.id, m.thread_id, m.from_addr, m.subject, "1234", {}, 0};
    };
    auto code_mail = [&](const std::string& id, std::int64_t at, const char* subject) {
        auto m = mail(id, "t" + id, at, "INBOX,UNREAD");
        m.subject = subject;
        store("main", m);
    };
    // A quarter of an hour is 900,000 ms, so this message is one millisecond too old.
    code_mail("old", now - 900'001, "code");
    code_mail("c1", now - 1000, "code");
    code_mail("c2", now - 900, "code");
    code_mail("plain", now - 800, "hello");
    code_mail("c3", now - 700, "code");
    code_mail("c4", now - 600, "code");
    auto codes = login_codes(ctx());
    ASSERT_TRUE(codes) << codes.error();
    std::vector<std::string> ids;
    for (const auto& c : *codes)
        ids.push_back(c.message_id);
    // "plain" lies between c2 and c3 in time but does not use up one of the three places. c1 is
    // inside the window and drops out as the fourth newest code.
    EXPECT_EQ(ids, (std::vector<std::string>{"c4", "c3", "c2"}));

    state->mailbox.detect_login_code = nullptr; // the slot unfilled finds nothing
    EXPECT_TRUE(login_codes(ctx())->empty());
}

TEST_F(MailboxLists, SearchExcerptsFirstHitOfTheNewestText) {
    auto older = mail("m1", "t1", 10);
    older.body_text = "senas tekstas su žodžiu Sąskaita";
    auto newer = mail("m2", "t1", 20);
    newer.body_text = "naujas\tlaiškas saskaita";
    store("main", older);
    store("main", newer);
    store("main", mail("m3", "t2", 30));
    std::vector<std::string> threads{"t2", "t1"};
    for (int i = 0; i < 200; ++i)
        threads.push_back("x" + std::to_string(i));
    threads[160] = "t1"; // beyond the first 150: not looked at again
    // The empty term is ignored, and "sąskaita" also finds "saskaita" without the diacritic. The
    // excerpt comes from m2, the newer message, as subject and body joined with the tab turned
    // into a space; t2 has no hit and so no entry.
    auto map = search_excerpts(ctx(), threads, {"", "sąskaita"});
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"t1", "Tema m2 naujas laiškas saskaita"}}));
}

// Entries are compared whole, so UNREADX stays. Empty entries survive as well: "INBOX,,UNREAD" is
// INBOX, an empty entry and UNREAD, and dropping the last leaves "INBOX,".
TEST(MailboxLabels, WithoutUnread) {
    EXPECT_EQ(labels_without_unread("INBOX,UNREAD,STARRED"), "INBOX,STARRED");
    EXPECT_EQ(labels_without_unread("UNREADX,UNREAD"), "UNREADX");
    EXPECT_EQ(labels_without_unread("INBOX,,UNREAD"), "INBOX,");
    EXPECT_EQ(labels_without_unread("UNREAD"), "");
}

} // namespace
} // namespace brindlet::cmd::mail
