/*
 * Checks the thread and message counts read from a mail store. Each test fills a StoreTest of its
 * own and compares the results with literal numbers. Where folder_counts is compared as a whole
 * map, the expected one is the all-zero kEmpty overlaid through with(), so an extra key fails as
 * surely as a wrong number.
 */
#include "db/counts.h"
#include "db/projects.h"
#include "unit/db/fixture.h"

#include <gtest/gtest.h>

namespace brindlet::db::test {
namespace {

const CountMap kEmpty = {{"inbox", 0},      {"unread", 0},   {"starred", 0},
                         {"drafts", 0},     {"snoozed", 0},  {"tab:reply", 0},
                         {"tab:people", 0}, {"tab:info", 0}, {"tab:newsletter", 0},
                         {"tab:other", 0},  {"scheduled", 0}};

// `base` is a copy, so kEmpty stays as it is; keys it lacks, such as `label:Label_1`, are added.
CountMap with(CountMap base, const CountMap& changes) {
    for (const auto& [k, v] : changes)
        base[k] = v;
    return base;
}

TEST(Counts, EmptyMailboxHasExactlyTheFixedKeys) {
    StoreTest s;
    EXPECT_EQ(folder_counts(s.db()), kEmpty);
    EXPECT_EQ(unread_inbox_thread_count(s.db()), 0);
    EXPECT_EQ(message_count(s.db()), 0);
}

TEST(Counts, Fixture) {
    StoreTest s;
    fill_fixture(s);
    EXPECT_EQ(folder_counts(s.db()), with(kEmpty, {{"inbox", 4},
                                                   {"unread", 4},
                                                   {"starred", 1},
                                                   {"drafts", 1},
                                                   {"snoozed", 1},
                                                   {"tab:reply", 1},
                                                   {"tab:people", 3},
                                                   {"tab:info", 1},
                                                   {"tab:newsletter", 1},
                                                   {"scheduled", 1},
                                                   {"project:12", 1},
                                                   {"label:Label_1", 2},
                                                   {"label:Label_12", 1}}));
    EXPECT_EQ(unread_inbox_thread_count(s.db()), 4);
    EXPECT_EQ(message_count(s.db()), 26);
}

TEST(Counts, LabelsAndProjectsCountThreads) {
    StoreTest s;
    // Both messages of `ta` carry Label_3, yet it counts 1, for the thread. `tb` is in the trash
    // and its label still counts.
    s.add({{"a1", "ta", "UNREAD,Label_3", 1},
           {"a2", "ta", "UNREAD,Label_3,Label_4", 2},
           {"b1", "tb", "TRASH,UNREAD,Label_", 3},
           {"c1", "tc", "TRASH,UNREAD", 4},
           {"c2", "tc", "INBOX", 5},
           {"d1", "td", "INBOX,UNREAD", 6}});
    ASSERT_TRUE(assign_thread_project(s.db(), "tc", 5, true).ok());
    ASSERT_TRUE(assign_thread_project(s.db(), "td", 0, true).ok());
    auto counts = folder_counts(s.db());
    EXPECT_EQ(counts["label:Label_3"], 1);
    EXPECT_EQ(counts["label:Label_4"], 1);
    EXPECT_EQ(counts["label:Label_"], 1);
    // operator[] would insert a missing key as 0, so absence is tested with count(). In `tc` the
    // unread message is in the trash and the inbox one is read; `td` is assigned to 0, which gets
    // no key.
    EXPECT_EQ(counts.count("project:5"), 0u);
    EXPECT_EQ(counts.count("project:0"), 0u);
}

TEST(Counts, CountQueryReadsZeroOnAnythingElse) {
    StoreTest s;
    s.db().with_reader([](Connection& c) {
        EXPECT_EQ(count_query(c, "SELECT 7"), 7);
        // An unbound parameter is NULL in SQLite.
        EXPECT_EQ(count_query(c, "SELECT ?1"), 0);
        EXPECT_EQ(count_query(c, "SELECT 'x'"), 0);
        EXPECT_EQ(count_query(c, "SELECT 1 WHERE 0"), 0);
        EXPECT_EQ(count_query(c, "SELECT FROM nowhere"), 0);
    });
}

} // namespace
} // namespace brindlet::db::test
