/*
 * Exercises the SQLite wrapper against real in-memory databases: binding and reading values,
 * running batches, error texts, statement reuse, the statement cache, transactions and connection
 * settings. Most tests open a fresh database, change it through exec or a prepared statement and
 * read it back with a small helper. Cached statements get the closest look, because they carry a
 * position and bindings that must not leak from one use to another.
 */
#include "db/sqlite.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace brindlet::db {
namespace {

// Each open of ":memory:" makes a separate, empty database, so tests share no tables. EXPECT is
// used because ASSERT can't return from a function with a result.
Connection memory_db() {
    auto conn = Connection::open(":memory:", kWriterFlags);
    EXPECT_TRUE(conn.ok());
    return std::move(conn).value();
}

// Reads column a of table t, which the test must have created. Rowid order is the order of
// insertion here, so the result also shows which writes ran first.
std::vector<std::int64_t> column_of_t(Connection& conn) {
    std::vector<std::int64_t> out;
    EXPECT_TRUE(query(conn, "SELECT a FROM t ORDER BY rowid",
                      [&](const Statement& row) { out.push_back(row.column_int64(0)); }));
    return out;
}

TEST(Sqlite, BindsEveryValueKind) {
    Connection conn = memory_db();
    const std::string owned = "abc";
    const std::optional<std::string> some_text = "x";
    const std::optional<std::int64_t> no_number;
    struct Case {
        Value value;
        std::string expected;
    };
    // An empty view must arrive as empty text, not NULL, although a default string_view has a null
    // data pointer, which SQLite's own text binding would take as NULL. An empty optional and
    // nullptr do become NULL.
    const std::vector<Case> cases = {
        {"žinutė", "text:'žinutė'"},
        {owned, "text:'abc'"},
        {std::string_view{}, "text:''"},
        {42, "integer:42"},
        {std::numeric_limits<std::int64_t>::min(), "integer:-9223372036854775808"},
        {true, "integer:1"},
        {1.5, "real:1.5"},
        {nullptr, "null:NULL"},
        {std::nullopt, "null:NULL"},
        {some_text, "text:'x'"},
        {no_number, "null:NULL"},
    };
    for (const Case& c : cases) {
        // typeof gives the storage class and quote the value as an SQL literal, so 42 comes back
        // as integer:42 and a text 42 would not match. Both uses of ?1 share the single binding.
        auto got = query_text(conn, "SELECT typeof(?1) || ':' || quote(?1)", {c.value});
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got->value_or("<none>"), c.expected);
    }
}

TEST(Sqlite, ColumnsReadNullAsEmpty) {
    Connection conn = memory_db();
    ASSERT_TRUE(query(conn, "SELECT NULL, 'a', 7, 2.5", [](const Statement& row) {
        EXPECT_EQ(row.column_count(), 4);
        EXPECT_TRUE(row.column_is_null(0));
        // The types are checked before the values are read, since SQLite leaves a column's type
        // undefined once its value has been converted.
        EXPECT_EQ(row.column_type(0), SQLITE_NULL);
        EXPECT_EQ(row.column_type(1), SQLITE_TEXT);
        EXPECT_EQ(row.column_type(2), SQLITE_INTEGER);
        EXPECT_EQ(row.column_type(3), SQLITE_FLOAT);
        // The plain readers turn NULL into an empty text or 0; the optional reader is the one that
        // tells NULL from a real empty value.
        EXPECT_EQ(row.column_text(0), "");
        EXPECT_EQ(row.column_opt_text(0), std::nullopt);
        EXPECT_EQ(row.column_int64(0), 0);
        EXPECT_EQ(row.column_opt_text(1), "a");
        EXPECT_EQ(row.column_int64(2), 7);
        EXPECT_DOUBLE_EQ(row.column_double(3), 2.5);
    }));
    // A query without rows is a success holding nullopt, not an error.
    auto none = query_text(conn, "SELECT 'a' WHERE 0");
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, std::nullopt);
    auto first = query_int64(conn, "SELECT 3 UNION ALL SELECT 4");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 3);
}

TEST(Sqlite, ExecBatchRunsInOrderAndStopsAtFirstFailure) {
    Connection conn = memory_db();
    Status st = exec_batch(conn, "CREATE TABLE t(a); PRAGMA user_version; INSERT INTO t VALUES (1);"
                                 "INSERT INTO nope VALUES (2); INSERT INTO t VALUES (3);");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "DB klaida: no such table: nope");
    EXPECT_EQ(column_of_t(conn), std::vector<std::int64_t>{1});
    // After the last semicolon just a comment and blanks remain, which hold no statement to run
    // and must not count as a failure.
    EXPECT_TRUE(exec_batch(conn, "INSERT INTO t VALUES (4); -- trailing comment\n  ").ok());
    EXPECT_EQ(column_of_t(conn), (std::vector<std::int64_t>{1, 4}));
}

TEST(Sqlite, FailuresCarrySqliteMessage) {
    Connection conn = memory_db();
    auto bad = Statement::prepare(conn, "SELEC 1");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "DB klaida: near \"SELEC\": syntax error");

    ASSERT_TRUE(exec(conn, "CREATE TABLE u(a TEXT NOT NULL)").ok());
    // This statement prepares without trouble; the constraint fails when it runs. Both kinds of
    // failure carry the same prefix before SQLite's message.
    Status st = exec(conn, "INSERT INTO u VALUES (?1)", {nullptr});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "DB klaida: NOT NULL constraint failed: u.a");
}

TEST(Sqlite, QueryStopsAtFirstFailingRow) {
    Connection conn = memory_db();
    int calls = 0;
    // The callback may return a Status to stop the walk. Row 1 passes and row 2 fails, so it is
    // called twice for five rows, and its error comes back unchanged, without the database prefix.
    Status st = query(conn, "SELECT column1 FROM (VALUES (1), (2), (3), (4), (5))",
                      [&](const Statement& row) -> Status {
                          ++calls;
                          if (row.column_int64(0) == 2)
                              return fail("bad row");
                          return {};
                      });
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "bad row");
    EXPECT_EQ(calls, 2);
}

TEST(Sqlite, StatementRunsAgainAfterReset) {
    Connection conn = memory_db();
    ASSERT_TRUE(exec(conn, "CREATE TABLE t(a)").ok());
    auto insert = Statement::prepare(conn, "INSERT INTO t VALUES (?1)");
    ASSERT_TRUE(insert.ok());
    for (std::int64_t a : {5, 6, 7}) {
        ASSERT_TRUE(insert->bind_int64(1, a).ok());
        ASSERT_TRUE(insert->run().ok());
        EXPECT_EQ(conn.changes(), 1);
        // The table starts empty, so the rowids are 1, 2, 3 for the values 5, 6, 7: each is a - 4.
        EXPECT_EQ(conn.last_insert_rowid(), a - 4);
        // SQLite refuses new bindings on a statement that was stepped and not reset, so the reset
        // must come before the next round's bind.
        ASSERT_TRUE(insert->reset().ok());
    }
    EXPECT_EQ(column_of_t(conn), (std::vector<std::int64_t>{5, 6, 7}));
}

TEST(Sqlite, AHeldCachedStatementOutlivesACacheThatFillsUp) {
    Connection conn = memory_db();
    ASSERT_TRUE(exec_batch(conn, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3)").ok());
    {
        auto held = Statement::cached(conn, "SELECT a FROM t ORDER BY a");
        ASSERT_TRUE(held.ok()) << held.error();
        // Leaves the statement on its first row, in the middle of a walk, while the cache is put
        // under pressure.
        ASSERT_TRUE(held->step().value());
        // Far more statements than the cache keeps, each with its own text.
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(exec(conn, "SELECT " + std::to_string(i)).ok());
        // The walk must go on to row 2. Had the cache finalized or reset the held statement, this
        // step would fail or start over at 1.
        ASSERT_TRUE(held->step().value());
        EXPECT_EQ(held->column_int64(0), 2);
        // Moving hands over the statement with its position, so the new owner reads row 3 next.
        auto moved = std::move(*held);
        ASSERT_TRUE(moved.step().value());
        EXPECT_EQ(moved.column_int64(0), 3);
    }
    // Given back reset and unbound: the next holder starts from the first row.
    auto again = Statement::cached(conn, "SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(again.ok() && again->step().value());
    EXPECT_EQ(again->column_int64(0), 1);
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(exec(conn, "SELECT " + std::to_string(i)).ok());
    ASSERT_TRUE(again->step().value());
    EXPECT_EQ(again->column_int64(0), 2);
}

// A query whose row callback runs the same query again (a nested lookup of the same text).
TEST(Sqlite, TwoLiveUsesOfOneCachedTextDoNotShareAStatement) {
    Connection conn = memory_db();
    ASSERT_TRUE(exec_batch(conn, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3)").ok());
    constexpr std::string_view kFrom = "SELECT a FROM t WHERE a >= ?1 ORDER BY a";
    // Collects the rows after the current one. A failed step ends the loop like the last row does,
    // and then shows up as rows absent from the comparison.
    auto rows_from = [&](Statement& stmt) {
        std::vector<std::int64_t> out;
        while (stmt.step().value_or(false))
            out.push_back(stmt.column_int64(0));
        return out;
    };
    {
        auto outer = Statement::cached(conn, kFrom);
        ASSERT_TRUE(outer.ok() && outer->bind_int64(1, 1).ok());
        ASSERT_TRUE(outer->step().value());
        EXPECT_EQ(outer->column_int64(0), 1);
        // The second round asks for the same text after the first inner use has ended, while outer
        // is still in the middle of its rows.
        for (int round = 0; round < 2; ++round) {
            auto inner = Statement::cached(conn, kFrom);
            ASSERT_TRUE(inner.ok() && inner->bind_int64(1, 3).ok());
            EXPECT_EQ(rows_from(*inner), std::vector<std::int64_t>{3});
        }
        // The outer use goes on where it was, with its own binding.
        EXPECT_EQ(rows_from(*outer), (std::vector<std::int64_t>{2, 3}));
    }
    // Binding 2 expects {2, 3}. A binding left over from outer would give 1, 2, 3, and one from
    // inner just 3, so either leak would be seen.
    auto later = Statement::cached(conn, kFrom);
    ASSERT_TRUE(later.ok() && later->bind_int64(1, 2).ok());
    EXPECT_EQ(rows_from(*later), (std::vector<std::int64_t>{2, 3}));
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    Connection conn = memory_db();
    ASSERT_TRUE(exec(conn, "CREATE TABLE t(a)").ok());
    {
        // The transaction ends with this block and no commit, so its destructor must undo the
        // insert before the table is read below.
        auto tx = Transaction::begin(conn);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(exec(conn, "INSERT INTO t VALUES (1)").ok());
    }
    EXPECT_TRUE(column_of_t(conn).empty());
    {
        auto tx = Transaction::begin(conn);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(exec(conn, "INSERT INTO t VALUES (2)").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(column_of_t(conn), std::vector<std::int64_t>{2});
}

TEST(Sqlite, ConnectionSwitchesOnForeignKeysAndRecursiveTriggers) {
    Connection conn = memory_db();
    // Both settings belong to the connection and are normally off in SQLite, so the wrapper has to
    // switch them on at each open.
    for (const char* pragma : {"PRAGMA foreign_keys", "PRAGMA recursive_triggers"}) {
        auto on = query_int64(conn, pragma);
        ASSERT_TRUE(on.ok());
        EXPECT_EQ(*on, 1) << pragma;
    }
}

} // namespace
} // namespace brindlet::db
