/*
 * Checks the thread list: which threads a folder or search shows, what each row says, how pages
 * follow one another, and the helpers that build filters, parse values and merge accounts. Tests
 * on the ThreadList fixture get a freshly filled store and read it mostly through page, which
 * wraps list_threads. The remaining tests call the helpers directly without a store. Expected
 * lists are in display order, newest thread first, so they check order as well as membership.
 */
#include "db/labels.h"
#include "db/thread_list.h"
#include "unit/db/fixture.h"

#include <gtest/gtest.h>
#include <map>

namespace brindlet::db::test {
namespace {

using Ids = std::vector<std::string>;

class ThreadList : public ::testing::Test {
protected:
    void SetUp() override { fill_fixture(store); }
    // Reports a failed query as a test failure and returns an empty list, so the caller's
    // comparison still runs. The default limit of 100 is larger than the plain fixture's lists;
    // tests with more threads must pass their own.
    std::vector<records::ThreadRow> page(std::string_view folder, const std::string& search = "",
                                         std::optional<std::int64_t> before = std::nullopt,
                                         std::int64_t limit = 100) {
        auto rows = list_threads(store.db(), folder, search, limit, before);
        EXPECT_TRUE(rows.ok()) << (rows ? "" : rows.error());
        return rows ? *rows : std::vector<records::ThreadRow>{};
    }
    // The pointer refers into rows and is valid as long as that vector is. It is null when the
    // thread isn't listed.
    const records::ThreadRow* find(const std::vector<records::ThreadRow>& rows,
                                   const std::string& thread) {
        for (const auto& r : rows)
            if (r.thread_id == thread)
                return &r;
        return nullptr;
    }
    StoreTest store;
};

TEST_F(ThreadList, EachFolderListsItsThreadsNewestFirst) {
    const Ids inbox = {"t15", "t14", "t13", "t12", "t09", "t08",
                       "t07", "t06", "t04", "t03", "t02", "t01"};
    // Differs from the inbox list by t05, the snoozed thread.
    const Ids inbox_and_snoozed = {"t15", "t14", "t13", "t12", "t09", "t08", "t07",
                                   "t06", "t05", "t04", "t03", "t02", "t01"};
    // A name that is no known folder, such as "scheduled" or "Inbox" with a capital, lists the
    // same threads as the empty name. Labels match whole: Label_1 finds t06 but not t07, which
    // carries Label_12.
    const struct {
        std::string folder;
        Ids threads;
    } cases[] = {
        {"", inbox_and_snoozed},
        {"inbox", inbox},
        {"unread", {"t12", "t06", "t04", "t01"}},
        {"sent", {"t08", "t03", "t02"}},
        {"drafts", {"t08"}},
        {"starred", {"t09"}},
        {"trash", {"t10", "t09"}},
        {"all", inbox_and_snoozed},
        {"snoozed", {"t05"}},
        {"scheduled", inbox_and_snoozed},
        {"Inbox", inbox_and_snoozed},
        {"label:Label_1", {"t06"}},
        {"label:Label_12", {"t07"}},
        {"label:", {}},
        {"project:12", {"t13", "t12"}},
        {"cat:people", {"t04", "t03", "t01"}},
        {"cat:reply", {"t04"}},
        {"cat:", {"t13"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thread_ids(page(c.folder)), c.threads) << "folder '" << c.folder << "'";
}

TEST_F(ThreadList, RowFieldsFollowTheMatchingMessages) {
    auto sent = page("sent");
    const auto* t02 = find(sent, "t02");
    // Stops the test before a null pointer is read below.
    ASSERT_NE(t02, nullptr);
    EXPECT_EQ(t02->thread_count, 3);
    EXPECT_EQ(t02->id, "m02e");
    EXPECT_EQ(t02->mine_last, "forward");
    EXPECT_EQ(t02->mine_at, 160);

    auto inbox = page("inbox");
    EXPECT_EQ(find(inbox, "t03")->category, "people");
    EXPECT_EQ(find(inbox, "t03")->mine_last, "reply");
    EXPECT_EQ(find(inbox, "t04")->category, "reply");
    EXPECT_EQ(find(inbox, "t13")->category, "info");
    EXPECT_EQ(find(inbox, "t01")->mine_last, "");
    EXPECT_EQ(find(inbox, "t01")->mine_at, 0);
    EXPECT_TRUE(find(inbox, "t01")->is_unread);
    EXPECT_FALSE(find(inbox, "t14")->category.has_value());
    EXPECT_TRUE(find(inbox, "t09")->has_attachments);
    EXPECT_TRUE(find(inbox, "t09")->is_starred);
    EXPECT_FALSE(find(inbox, "t12")->has_attachments);
    EXPECT_EQ(find(inbox, "t07")->labels, "INBOX,Label_12");
    // The same thread shows other labels here than in the inbox, so a row's labels depend on the
    // folder asked for. The temporary page lives until the end of this statement, which keeps the
    // pointer from find usable.
    EXPECT_EQ(find(page("all"), "t07")->labels, "UNREAD,Label_12");
}

TEST_F(ThreadList, UnreadableAttachmentTextCountsAsNone) {
    // In the unchanged fixture t09 counts as having attachments. Text that doesn't parse as JSON
    // must turn that off without making the whole list fail.
    store.sql("UPDATE messages SET attachments = 'not json' WHERE id = 'm09a'");
    EXPECT_FALSE(find(page("inbox"), "t09")->has_attachments);
}

TEST_F(ThreadList, Searches) {
    // The three messages separate the kinds of search. "a b" and "a_c" hold no word of two
    // characters, so they go without word prefixes: "a b" finds the text with that exact run,
    // while the underscore in "a_c" also matches the b of "abc".
    store.add({{"s1", "ts1", "INBOX", 400, "abc report", "x@ex.com", "me@ex.com", "", "ab cd"},
               {"s2", "ts2", "INBOX", 410, "a_c literal"},
               {"s3", "ts3", "INBOX", 420, "a b together"}});
    const struct {
        std::string search;
        Ids threads;
    } cases[] = {
        {"zalgiris", {"t01"}},       {"Žalgiris", {"t01"}},    {"laimejo zalg", {"t01"}},
        {"ab-cd", {"ts1"}},          {"a b", {"ts3"}},         {"a_c", {"ts2", "ts1"}},
        {"\"report\" *'(", {"ts1"}}, {"ab\"):'cd^*", {"ts1"}}, {"'; DROP TABLE messages; --", {}},
        {"nothing-like-this", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thread_ids(page("inbox", c.search)), c.threads) << c.search;
    // The 12 inbox threads of the fixture plus the three added above: the DROP TABLE text was
    // searched for, not run.
    EXPECT_EQ(page("inbox").size(), 15u);
}

TEST_F(ThreadList, TabCountsOfASearchAreItsTabListsCountedPastThePage) {
    std::vector<Msg> many;
    // 105 threads are more than the default page of 100, so a count taken from one page would come
    // out too low.
    for (int i = 0; i < 105; ++i)
        many.push_back(
            {"n" + std::to_string(i), "tn" + std::to_string(i), "INBOX", 500 + i, "weekly offer"});
    store.add(many);
    for (const auto& m : many)
        ASSERT_TRUE(update_thread_category(store.db(), m.thread_id, "newsletter").ok());
    const std::map<std::string, std::int64_t> none = {
        {"inbox", 0}, {"cat:people", 0}, {"cat:info", 0}, {"cat:newsletter", 0}, {"cat:other", 0}};
    // Starts from zero for each tab and overwrites the ones named, because the result is expected
    // to list tabs without hits too.
    auto with = [&](std::map<std::string, std::int64_t> counts) {
        auto all = none;
        for (const auto& [tab, n] : counts)
            all[tab] = n;
        return all;
    };
    const struct {
        std::string search;
        std::map<std::string, std::int64_t> counts;
    } cases[] = {
        {"question", with({{"inbox", 2}, {"cat:people", 2}})},
        {"offer", with({{"inbox", 106}, {"cat:newsletter", 106}})},
        {"info mail", with({{"inbox", 1}, {"cat:info", 1}})},
        {"snoozed", none},
        {"q", with({{"inbox", 2}, {"cat:people", 2}})},
        {"nothing-like-this", none},
    };
    for (const auto& c : cases) {
        auto counts = search_tab_counts(store.db(), c.search);
        ASSERT_TRUE(counts.ok()) << counts.error();
        EXPECT_EQ(*counts, c.counts) << c.search;
        // Cross-checks each number against the list itself, with a limit of 1000 so that all 106
        // "offer" threads fit: 105 added here and one from the fixture.
        for (const auto& [tab, n] : *counts)
            EXPECT_EQ(static_cast<std::int64_t>(page(tab, c.search, std::nullopt, 1000).size()), n)
                << c.search << " in " << tab;
    }
}

TEST_F(ThreadList, CursorPagesNeverRepeatAThread) {
    std::vector<std::string> seen;
    std::optional<std::int64_t> before;
    // Thirteen threads at three a page take five pages, and a sixth, empty one ends the loop. The
    // bound of 20 keeps a cursor that doesn't advance from looping forever.
    for (int guard = 0; guard < 20; ++guard) {
        auto rows = page("all", "", before, 3);
        if (rows.empty())
            break;
        for (const auto& r : rows)
            seen.push_back(r.thread_id);
        // The cursor is a bare date, and the next page holds strictly older threads.
        before = rows.back().internal_date;
    }
    // The tie t14/t15 sits on the first page; every thread comes once.
    EXPECT_EQ(seen, (Ids{"t15", "t14", "t13", "t12", "t09", "t08", "t07", "t06", "t05", "t04",
                         "t03", "t02", "t01"}));

    // A tie straddling a page boundary: the tied thread that did not fit is skipped.
    auto first = page("inbox", "", std::nullopt, 1);
    ASSERT_EQ(first.size(), 1u);
    // t14 and t15 share a date, so using it as the cursor leaves out both, and t13 comes next.
    auto second = page("inbox", "", first[0].internal_date, 1);
    EXPECT_EQ(thread_ids(second), Ids{"t13"});
    EXPECT_TRUE(find(page("inbox", "", 310), "t13") == nullptr);
}

TEST(ThreadListParts, FolderFilterFallsBackToInboxWithoutSnooze) {
    // Commas are put around the stored list and the label, so a label is found at either end of
    // the list but not as part of a longer one.
    EXPECT_EQ(folder_filter_sql("nonsense").condition,
              "instr(',' || labels || ',', ',INBOX,') > 0");
    EXPECT_FALSE(folder_filter_sql("inbox").param.has_value());
    // An empty parameter differs from none: "label:" still binds a value, though an empty one,
    // while "inbox" and "cat:people" bind nothing.
    EXPECT_EQ(folder_filter_sql("label:").param, "");
    EXPECT_EQ(folder_filter_sql("cat:people").param, std::nullopt);
    EXPECT_EQ(folder_filter_sql("project:7").param, "7");
}

TEST(ThreadListParts, SearchWords) {
    // Punctuation splits words, and pieces of one character are dropped. Each remaining word is
    // quoted with a star after it, a prefix term in SQLite's full-text syntax; the quotes keep OR
    // a plain word instead of an operator.
    const struct {
        std::string text;
        Ids words;
    } cases[] = {
        {"", {}},
        {"a b", {}},
        {"a_c", {}},
        {"ab-cd", {"\"ab\"*", "\"cd\"*"}},
        {"šį vakarą", {"\"šį\"*", "\"vakarą\"*"}},
        {"x\" OR *'", {"\"OR\"*"}},
        {"42 7", {"\"42\"*"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_words(c.text), c.words) << c.text;
}

TEST(ThreadListParts, ParseMineLast) {
    // The text splits at its first colon. Without a colon, or with nothing before it, both parts
    // are empty. A bad number costs just the time: "reply:12x" and a value too large for 64 bits
    // keep the kind and give 0, and "a:b:1" gives kind a because "b:1" is no number.
    const struct {
        std::optional<std::string> value;
        std::string kind;
        std::int64_t at;
    } cases[] = {
        {std::nullopt, "", 0},
        {"", "", 0},
        {"reply", "", 0},
        {":5", "", 0},
        {"reply:123", "reply", 123},
        {"forward:+7", "forward", 7},
        {"reply:-7", "reply", -7},
        {"reply:", "reply", 0},
        {"reply:12x", "reply", 0},
        {"reply:+-1", "reply", 0},
        {"reply:99999999999999999999", "reply", 0},
        {"a:b:1", "a", 0},
    };
    for (const auto& c : cases) {
        auto got = parse_mine_last(c.value);
        EXPECT_EQ(got.kind, c.kind) << c.value.value_or("<none>");
        EXPECT_EQ(got.at, c.at) << c.value.value_or("<none>");
    }
}

// Sets the three fields that the merge tests look at; the others keep their defaults.
records::UnifiedThreadRow urow(std::string thread, std::int64_t date, std::string account) {
    records::UnifiedThreadRow r;
    r.row.thread_id = std::move(thread);
    r.row.internal_date = date;
    r.account_id = std::move(account);
    return r;
}

TEST(ThreadListParts, SortUnifiedRows) {
    EXPECT_TRUE(sort_unified_rows({}, 100).empty());
    EXPECT_TRUE(sort_unified_rows({{}, {}}, 100).empty());

    // Five rows hold three different threads. "same" appears in each list, and its newest row,
    // date 9 from account b, is the one kept, which also puts it first.
    auto merged = sort_unified_rows({{urow("same", 5, "a"), urow("x", 1, "a")},
                                     {urow("same", 9, "b"), urow("tie", 5, "b")},
                                     {urow("same", 5, "c")}},
                                    100);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].account_id, "b");
    EXPECT_EQ(merged[1].row.thread_id, "tie");
    EXPECT_EQ(merged[2].row.thread_id, "x");

    // With equal dates the row from the earlier list wins, so the result doesn't vary between
    // runs.
    auto equal = sort_unified_rows({{urow("same", 5, "a")}, {urow("same", 5, "b")}}, 100);
    ASSERT_EQ(equal.size(), 1u);
    EXPECT_EQ(equal[0].account_id, "a");

    // Dates fall from 1000 to 851, dealt out in turn over three lists. The newest 100 are 1000 to
    // 901, which a cut made before merging, or list by list, would miss.
    std::vector<std::vector<records::UnifiedThreadRow>> lists(3);
    for (int i = 0; i < 150; ++i)
        lists[static_cast<std::size_t>(i % 3)].push_back(
            urow("t" + std::to_string(i), 1000 - i, std::to_string(i % 3)));
    auto cut = sort_unified_rows(lists, 100);
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut.front().row.internal_date, 1000);
    EXPECT_EQ(cut.back().row.internal_date, 901);
}

} // namespace
} // namespace brindlet::db::test
