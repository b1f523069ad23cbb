/*
 * Checks the set of rowids that SQL statements can test against, first as a plain container and
 * then through SQLite. A set becomes visible to rowid_in_set while a RowidSetScope for it is
 * alive, and scopes nest like a stack. The other direction is covered too: gather_rowid_set runs a
 * statement and collects the rowids it hands over. The SQL tests share one in-memory connection
 * per test, on which the functions must be registered first.
 */
#include "db/rowid_set.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace brindlet::db {
namespace {

TEST(RowidSet, HoldsExactlyItsRowids) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::vector<std::int64_t> rowids;
        std::vector<std::int64_t> in, out;
    };
    const Case cases[] = {
        {{9, 3, 5, 3}, {3, 5, 9}, {0, 2, 4, 10, 64, -3}},                       // bits
        {{1, std::int64_t{1} << 40}, {1, std::int64_t{1} << 40}, {2, 1 << 20}}, // sorted search
        {{-7, 2}, {-7, 2}, {-6, 0, 1}},
        {{kMax}, {kMax}, {kMax - 1, 0}},
        {{}, {}, {0, 1}},
    };
    for (const auto& c : cases) {
        RowidSet set(c.rowids);
        for (auto r : c.in)
            EXPECT_TRUE(set.contains(r)) << r;
        for (auto r : c.out)
            EXPECT_FALSE(set.contains(r)) << r;
        // A rowid given twice counts once: {9, 3, 5, 3} has size 3.
        EXPECT_EQ(set.size(), c.in.size());
    }
}

class RowidSetSql : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(register_rowid_set(conn).ok());
        ASSERT_TRUE(exec_batch(conn, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2), "
                                     "(3), (4), (5), (6);")
                        .ok());
    }

    // Asks SQL which of the six rows pass, so the answer depends on the scope alive at the call.
    // With no scope the function keeps no row.
    std::vector<std::int64_t> kept() {
        std::vector<std::int64_t> out;
        EXPECT_TRUE(query(conn, "SELECT rowid FROM t WHERE rowid_in_set(rowid) ORDER BY rowid",
                          [&](const Statement& row) { out.push_back(row.column_int64(0)); }));
        return out;
    }

    Connection conn = Connection::open(":memory:", kWriterFlags).value();
};

TEST_F(RowidSetSql, TestsTheSetOfTheInnermostScope) {
    EXPECT_TRUE(kept().empty());
    RowidSet outer({2, 5, 40});
    {
        const RowidSetScope scope(outer);
        EXPECT_EQ(kept(), (std::vector<std::int64_t>{2, 5}));
        RowidSet inner({6});
        {
            const RowidSetScope nested(inner);
            EXPECT_EQ(kept(), (std::vector<std::int64_t>{6}));
        }
        EXPECT_EQ(kept(), (std::vector<std::int64_t>{2, 5}));
        // Two queries ran under outer, one before and one after the nested scope, and each tested
        // the six rows of t. The query under inner adds nothing here.
        EXPECT_EQ(outer.tested(), 12u);
    }
    EXPECT_TRUE(kept().empty());
}

TEST_F(RowidSetSql, ASchemaCannotCallIt) {
    ASSERT_TRUE(exec(conn, "CREATE VIEW v AS SELECT rowid_in_set(1) AS x").ok());
    EXPECT_FALSE(exec(conn, "SELECT x FROM v").ok());
}

TEST_F(RowidSetSql, GathersTheRowidsAStatementPasses) {
    // With ?2 bound to 2 the condition passes 2, 4 and 6, and the second half adds 5.
    auto set = gather_rowid_set(
        conn, "SELECT count(rowid_gather(?1, rowid)) FROM t WHERE a % ?2 = 0 OR a = 5", {2});
    ASSERT_TRUE(set.ok()) << set.error();
    EXPECT_EQ(set->sorted(), (std::vector<std::int64_t>{2, 4, 5, 6}));
    // Without the bound list, as from SQL text or a view, nothing is gathered anywhere.
    EXPECT_TRUE(exec(conn, "SELECT rowid_gather(NULL, rowid) FROM t").ok());
    ASSERT_TRUE(exec(conn, "CREATE VIEW g AS SELECT rowid_gather(NULL, 1) AS x").ok());
    EXPECT_FALSE(exec(conn, "SELECT x FROM g").ok());
}

} // namespace
} // namespace brindlet::db
