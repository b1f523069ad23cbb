#include "db/assign_log.h"
#include "db/db.h"
#include "db/labels.h"
#include "db/messages.h"
#include "db/projects.h"
#include "db/rows.h"
#include "folders/assign.h"
#include "support/db_fault/db_fault.h"
#include "support/test_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace brindlet::folders {
namespace {

class AssignFromLabels : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = db::open_db(dir_.path() / "main.sqlite3");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
        a_ = project("A", "Label_1");
        b_ = project("B", "Label_2");
        plain_ = project("Plain", "");
        c_ = project("C", "Label_12");
    }
    std::int64_t project(const std::string& name, const std::string& label) {
        auto id = db::insert_project(*db_, name, label);
        EXPECT_TRUE(id);
        return id ? *id : 0;
    }
    void store(const std::string& id, const std::string& thread, const std::string& labels) {
        records::MessageView m;
        m.id = id;
        m.thread_id = thread;
        m.labels = labels;
        m.internal_date = 1000;
        ASSERT_TRUE(db::upsert_message(*db_, m));
    }
    void assign(const std::string& thread, std::int64_t project_id, bool manual) {
        ASSERT_TRUE(db::assign_thread_project(*db_, thread, project_id, manual));
    }
    // "project/manual", or "none".
    std::string filed(const std::string& thread) {
        auto row = db_->with_writer([&](db::Connection& conn) {
            return db::first_text(conn,
                                  "SELECT project_id || '/' || manual FROM thread_project "
                                  "WHERE thread_id = ?1",
                                  {thread});
        });
        return row.value_or("none");
    }
    std::string as(std::int64_t project_id, int manual) {
        return std::to_string(project_id) + "/" + std::to_string(manual);
    }

    testing::TestFolder dir_;
    db::DbHandle db_;
    std::int64_t a_ = 0, b_ = 0, plain_ = 0, c_ = 0;
};

TEST_F(AssignFromLabels, EndsAsTheProjectLoopWould) {
    store("m1", "t-new", "INBOX,Label_1");
    store("m2", "t-two", "Label_2");
    store("m3", "t-two", "INBOX,Label_1");
    store("m4", "t-auto-b", "Label_1,Label_2");
    assign("t-auto-b", b_, false);
    store("m5", "t-auto-a", "Label_1");
    assign("t-auto-a", a_, false);
    store("m6", "t-plain", "Label_1");
    assign("t-plain", plain_, true);
    store("m7", "t-twelve", "Label_12");
    store("m8", "t-unlabelled", "INBOX");
    assign("t-unlabelled", plain_, false);
    store("m9", "t-none-row", "Label_2");
    assign("t-none-row", 0, false);

    ASSERT_TRUE(assign_threads_from_labels(*db_));

    struct Case {
        const char* thread;
        std::string want;
    } cases[] = {
        {"t-new", as(a_, 1)},
        // Several linked labels: the last project of the order.
        {"t-two", as(b_, 1)},
        // The loop passes through A first, so the row becomes a manual one.
        {"t-auto-b", as(b_, 1)},
        // Already there: nothing is written.
        {"t-auto-a", as(a_, 0)},
        {"t-plain", as(a_, 1)},
        // Label_12 is not Label_1.
        {"t-twelve", as(c_, 1)},
        {"t-unlabelled", as(plain_, 0)},
        {"t-none-row", as(b_, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filed(c.thread), c.want) << c.thread;
}

// A label linked to two projects files its threads under the later one, as the loop would;
// empty pieces of a label list match nothing.
TEST_F(AssignFromLabels, ALabelLinkedTwiceEndsInTheLaterProject) {
    const auto d = project("D", "Label_1");
    store("m1", "t-one", "INBOX,Label_1");
    store("m2", "t-empty", ",,INBOX,");
    store("m3", "t-two", ",Label_2,");
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    EXPECT_EQ(filed("t-one"), as(d, 1));
    EXPECT_EQ(filed("t-empty"), "none");
    EXPECT_EQ(filed("t-two"), as(b_, 1));
}

// Each sync runs it again: threads already filed where their labels lead, manual, are not
// written again, even when the labels pass through other projects first.
TEST_F(AssignFromLabels, SecondRunWritesNothing) {
    store("m1", "t-back", "Label_1");
    store("m2", "t-back", "Label_2");
    assign("t-back", b_, true);
    store("m3", "t-auto-back", "Label_1,Label_2");
    assign("t-auto-back", b_, false);
    store("m4", "t-new", "Label_2,Label_12");
    store("m5", "t-one", "Label_1");
    assign("t-one", a_, true);

    ASSERT_TRUE(assign_threads_from_labels(*db_));
    {
        auto& writer = *db_->with_writer([](db::Connection& conn) { return &conn; });
        testing::DbFault counting(writer, testing::Fault::abort_write);
        ASSERT_TRUE(assign_threads_from_labels(*db_));
        EXPECT_EQ(counting.seen(), 0);
    }
    EXPECT_EQ(filed("t-back"), as(b_, 1));
    // The first run made the automatic row a manual one, as the project loop would.
    EXPECT_EQ(filed("t-auto-back"), as(b_, 1));
    EXPECT_EQ(filed("t-new"), as(c_, 1));
    EXPECT_EQ(filed("t-one"), as(a_, 1));
}

// The one pass over the stored labels finds the rows the statement testing each label finds.
TEST_F(AssignFromLabels, LabelledMessagesAsTheStatement) {
    const char* stored[] = {"INBOX,Label_1", "Label_12",    "",
                            "Label_2,INBOX", "a,b,c",       ",Label_3",
                            "Label_1,",      "INBOX,,SENT", "Folders/Ž,Label_9"};
    for (std::size_t i = 0; i < std::size(stored); ++i)
        store("m" + std::to_string(i), "t" + std::to_string(i % 4), stored[i]);
    const std::vector<std::vector<std::string>> asked = {
        {"Label_1"},
        {"Label_1", "Label_2"},
        {"Label_12"},
        {"a,b"},
        {"b"},
        {""},
        {"Label_3", "Label_9"},
        {"Folders/Ž"},
        {"Label_"},
        {"nothing", "c"},
        {"Label_12", "Label_1"},
        {"a,b", "a"},
        {"Label_1", ""},
        {},
    };
    for (const auto& labels : asked) {
        SCOPED_TRACE(::testing::PrintToString(labels));
        auto scanned = db::messages_holding_any(*db_, labels);
        auto literal = db::messages_holding_any_literal(*db_, labels);
        ASSERT_TRUE(scanned) << scanned.error();
        ASSERT_TRUE(literal) << literal.error();
        std::sort(scanned->begin(), scanned->end());
        std::sort(literal->begin(), literal->end());
        EXPECT_EQ(*scanned, *literal);
    }
}

TEST_F(AssignFromLabels, NoLinkedProjectWritesNothing) {
    ASSERT_TRUE(db::set_project_gmail_label(*db_, a_, ""));
    ASSERT_TRUE(db::set_project_gmail_label(*db_, b_, ""));
    ASSERT_TRUE(db::set_project_gmail_label(*db_, c_, ""));
    store("m1", "t1", "Label_1");
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    EXPECT_EQ(filed("t1"), "none");
}

// The row writes of filing t1 under A, the store's own triggers' included: counted, then
// undone. The second count sees the store as a run will (the totals' rows exist by then).
int writes_per_filing(db::Db& db, db::Connection& writer, std::int64_t project_id) {
    int per_thread = 0;
    for (int pass = 0; pass < 2; ++pass) {
        testing::DbFault counting(writer, testing::Fault::abort_write);
        EXPECT_TRUE(db::assign_thread_project(db, "t1", project_id, true).ok());
        per_thread = counting.seen();
        EXPECT_TRUE(db.with_writer([](db::Connection& conn) {
                          return db::exec(conn,
                                          "DELETE FROM thread_project WHERE thread_id = 't1'");
                      }).ok());
    }
    return per_thread;
}

TEST_F(AssignFromLabels, StoreFailureStopsWithEarlierWritesKept) {
    store("m1", "t1", "Label_1");
    store("m2", "t2", "Label_1");
    store("m3", "t3", "Label_1");
    auto& writer = *db_->with_writer([](db::Connection& conn) { return &conn; });
    const int per_thread = writes_per_filing(*db_, writer, a_);
    ASSERT_EQ(filed("t1"), "none");
    Status result;
    {
        testing::DbFault fault(writer, testing::Fault::abort_write, per_thread + 1);
        result = assign_threads_from_labels(*db_);
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("DB klaida: ")) << result.error();
    EXPECT_EQ(filed("t1"), as(a_, 1));
    EXPECT_EQ(filed("t2"), "none");
    EXPECT_EQ(filed("t3"), "none");
}

// The same stop in a run over the noted threads: they stay noted, and the next run files the
// rest.
TEST_F(AssignFromLabels, FailedNotedRunLeavesTheRestToTheNext) {
    store("m0", "t0", "Label_2");
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    store("m1", "t1", "Label_1");
    store("m2", "t2", "Label_1");
    store("m3", "t3", "Label_1");
    auto& writer = *db_->with_writer([](db::Connection& conn) { return &conn; });
    const int per_thread = writes_per_filing(*db_, writer, a_);
    auto noted = [&] {
        auto count =
            db_->with_writer([](db::Connection& conn) { return db::pending_assign_count(conn); });
        return count && *count ? **count : -1;
    };
    ASSERT_EQ(noted(), 3);
    Status result;
    {
        testing::DbFault fault(writer, testing::Fault::abort_write, per_thread + 1);
        result = assign_threads_from_labels(*db_);
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(filed("t1"), as(a_, 1));
    EXPECT_EQ(filed("t2"), "none");
    EXPECT_EQ(noted(), 3);
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    for (const char* thread : {"t1", "t2", "t3"})
        EXPECT_EQ(filed(thread), as(a_, 1)) << thread;
    EXPECT_EQ(filed("t0"), as(b_, 1));
    EXPECT_EQ(noted(), 0);
}

// The next run sees what changed since the last one: a message leaving the thread (deleted,
// moved to another thread or relabelled) takes its label's project with it, and a thread filed
// by hand elsewhere is filed back.
TEST_F(AssignFromLabels, NextRunSeesWhatChangedSinceTheLast) {
    store("m1", "t-del", "Label_1");
    store("m2", "t-del", "Label_2");
    store("m3", "t-move", "Label_1");
    store("m4", "t-move", "Label_2");
    store("m5", "t-relabel", "Label_1");
    store("m6", "t-relabel", "Label_2");
    store("m7", "t-hand", "Label_12");
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    for (const char* thread : {"t-del", "t-move", "t-relabel"})
        ASSERT_EQ(filed(thread), as(b_, 1)) << thread;
    ASSERT_TRUE(db::delete_message(*db_, "m2"));
    store("m4", "t-other", "Label_2");
    ASSERT_TRUE(db::set_message_labels(*db_, "m6", {"INBOX"}));
    assign("t-hand", a_, true);
    ASSERT_TRUE(assign_threads_from_labels(*db_));
    EXPECT_EQ(filed("t-del"), as(a_, 1));
    EXPECT_EQ(filed("t-move"), as(a_, 1));
    EXPECT_EQ(filed("t-other"), as(b_, 1));
    EXPECT_EQ(filed("t-relabel"), as(a_, 1));
    EXPECT_EQ(filed("t-hand"), as(c_, 1));
}

// Two stores see the same random writes: labels set, messages moved between threads and
// deleted, threads filed by hand, projects relinked and reordered, pages stored as a sync does,
// a wipe. After each run, the run over the noted threads leaves the assignments the pass over
// every thread leaves.
TEST(AssignFromLabelsOracle, NotedRunsEndAsThePassOverEveryThread) {
    const std::vector<std::string> label_pool = {"INBOX",    "UNREAD",  "Label_1", "Label_2",
                                                 "Label_12", "Label_3", "SENT",    "Label_1,x"};
    int noted_runs = 0;
    for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        testing::TestFolder dir;
        std::vector<db::DbHandle> stores; // [0] noted runs, [1] the pass over every thread
        for (const char* name : {"noted.sqlite3", "whole.sqlite3"}) {
            auto opened = db::open_db(dir.path() / name);
            ASSERT_TRUE(opened) << opened.error();
            stores.push_back(*opened);
        }
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
        };
        auto coin = [&](double p) {
            return std::bernoulli_distribution(p)(rng);
        };
        auto labels = [&] {
            std::vector<std::string> out;
            for (const auto& label : label_pool)
                if (coin(0.15))
                    out.push_back(label);
            return out;
        };
        auto message = [&] {
            records::MessageView m;
            m.id = "m" + std::to_string(pick(60));
            m.thread_id = "t" + std::to_string(pick(30));
            m.labels = db::join_labels(labels());
            m.internal_date = static_cast<std::int64_t>(pick(1000));
            return m;
        };
        // Both stores get the same projects, so their ids agree.
        for (const auto& db : stores)
            for (const char* label : {"Label_1", "Label_2", "", "Label_12"})
                ASSERT_TRUE(db::insert_project(*db, label, label));
        for (int step = 0; step < 300; ++step) {
            const std::size_t op = pick(20);
            const auto m = message();
            const std::string thread = "t" + std::to_string(pick(30));
            const auto project = static_cast<std::int64_t>(pick(5));
            const bool manual = coin(0.5);
            const auto relabel = labels();
            std::vector<records::MessageView> page;
            for (int i = 0; i < 4; ++i)
                page.push_back(message());
            const std::string link = coin(0.5) ? label_pool[pick(label_pool.size())] : "";
            const bool run = coin(0.3);
            for (const auto& db : stores) {
                Status done;
                if (op < 6) {
                    done = db::upsert_message(*db, m);
                } else if (op < 9) {
                    done = db::set_message_labels(*db, m.id, relabel);
                } else if (op < 11) {
                    done = db::delete_message(*db, m.id);
                } else if (op < 14) {
                    done = db::assign_thread_project(*db, thread, project, manual);
                } else if (op < 16) {
                    done = db::upsert_messages(*db, page);
                } else if (op == 16 && project > 0) {
                    done = db::set_project_gmail_label(*db, project, link);
                } else if (op == 17) {
                    auto listed = db::projects_with_counts(*db);
                    ASSERT_TRUE(listed);
                    std::rotate(listed->begin(), listed->begin() + 1, listed->end());
                    done = db::replace_projects(*db, *listed, manual);
                } else if (op == 18 && project == 0) {
                    done = db::wipe_mail_tables(*db);
                }
                ASSERT_TRUE(done) << done.error();
            }
            if (!run && step != 299)
                continue;
            auto noted = stores[0]->with_writer(
                [](db::Connection& conn) { return db::pending_assign_count(conn); });
            ASSERT_TRUE(noted);
            noted_runs += noted->has_value() ? 1 : 0;
            ASSERT_TRUE(assign_threads_from_labels(*stores[0]));
            ASSERT_TRUE(assign_all_threads_from_labels(*stores[1]));
            std::vector<std::optional<std::string>> filed;
            for (const auto& db : stores)
                filed.push_back(db->with_writer([](db::Connection& conn) {
                    return db::first_text(conn,
                                          "SELECT group_concat(row, ' ') FROM (SELECT thread_id "
                                          "|| '=' || project_id || '/' || manual AS row FROM "
                                          "thread_project ORDER BY thread_id)",
                                          {});
                }));
            ASSERT_EQ(filed[0], filed[1]) << "step " << step;
        }
    }
    // Most runs looked at the noted threads only, or the comparison proves little.
    EXPECT_GT(noted_runs, 200);
}

} // namespace
} // namespace brindlet::folders
