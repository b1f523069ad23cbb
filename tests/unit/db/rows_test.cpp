/*
 * Checks how RowReader turns a row into typed fields and reports a column of the wrong type. A
 * helper reads four columns through collect_all, and the tests compare either the fields or the
 * exact error text, whose column index counts from 0.
 */
#include "db/rows.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::db {
namespace {

struct Read {
    std::string a;
    std::int64_t n = 0;
    std::optional<std::string> none;
    std::string b;
};

// Reads the row's four columns as text, integer, optional text and text.
Result<Read> read_row(Connection& conn, std::string_view select) {
    BRINDLET_TRY_ASSIGN(std::vector<Read> rows,
                        collect_all<Read>(conn, select, {}, [](const Statement& row) {
                            RowReader read(row);
                            // Braces evaluate their items from left to right, so the failure met
                            // first is also the one with the lowest column index.
                            Read out{read.text(0), read.integer(1), read.opt_text(2), read.text(3)};
                            // The fields are built even after a failed read; result then gives
                            // back either them or the error kept by the reader.
                            return std::move(read).result(std::move(out));
                        }));
    // Needs at least one row, which each constant SELECT used here yields.
    return rows.front();
}

TEST(RowReader, KeepsTheFirstFailure) {
    auto conn = Connection::open(":memory:", kWriterFlags);
    ASSERT_TRUE(conn.ok());
    Result<Read> good = read_row(*conn, "SELECT 'a', 7, NULL, 'b'");
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ(good->a, "a");
    EXPECT_EQ(good->n, 7);
    EXPECT_EQ(good->none, std::nullopt);
    EXPECT_EQ(good->b, "b");

    struct Case {
        const char* select;
        const char* error;
    };
    const Case cases[] = {
        {"SELECT 'a', 'seven', NULL, 'b'",
         "DB klaida: invalid column type Text at index 1, expected Integer"},
        // Only the first of two bad columns is reported.
        {"SELECT NULL, 7, 2.5, x'00'",
         "DB klaida: invalid column type Null at index 0, expected Text"},
        {"SELECT 'a', 7, 3, NULL",
         "DB klaida: invalid column type Integer at index 2, expected Text"},
    };
    for (const Case& c : cases) {
        Result<Read> got = read_row(*conn, c.select);
        ASSERT_FALSE(got.ok()) << c.select;
        EXPECT_EQ(got.error(), c.error);
    }
}

} // namespace
} // namespace brindlet::db
