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

    // The rowids the statement's test keeps, with bind applied to ?1.
    template <class Bind> std::vector<std::int64_t> kept(Bind bind) {
        auto stmt = Statement::prepare(
            conn, "SELECT rowid FROM t WHERE rowid_in_set(rowid, ?1) ORDER BY rowid");
        EXPECT_TRUE(stmt.ok());
        EXPECT_TRUE(bind(*stmt).ok());
        std::vector<std::int64_t> out;
        while (stmt->step().value_or(false))
            out.push_back(stmt->column_int64(0));
        return out;
    }

    Connection conn = Connection::open(":memory:", kWriterFlags).value();
};

TEST_F(RowidSetSql, TestsOnlyABoundSet) {
    RowidSet set({2, 5, 40});
    EXPECT_EQ(kept([&](Statement& s) { return bind_rowid_set(s, 1, set); }),
              (std::vector<std::int64_t>{2, 5}));
    // SQL text cannot stand in for the set: a value of any other kind holds nothing.
    EXPECT_TRUE(kept([](Statement& s) { return s.bind_null(1); }).empty());
    EXPECT_TRUE(kept([](Statement& s) { return s.bind_int64(1, 2); }).empty());
    EXPECT_TRUE(kept([](Statement& s) { return s.bind_text(1, "brindlet_rowid_set"); }).empty());
}

TEST_F(RowidSetSql, ASchemaCannotCallIt) {
    ASSERT_TRUE(exec(conn, "CREATE VIEW v AS SELECT rowid_in_set(1, NULL) AS x").ok());
    EXPECT_FALSE(exec(conn, "SELECT x FROM v").ok());
}

} // namespace
} // namespace brindlet::db
