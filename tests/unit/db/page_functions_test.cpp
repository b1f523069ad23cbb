/*
 * Checks three SQL functions by running each beside a plain SQL expression and requiring the same
 * answer from both. The expressions are the reference, so their odd results count as correct too.
 * The fixture registers the functions on an in-memory connection, and the tests feed it edge
 * values such as NULL, empty text, integers and extreme dates. For attachments the test also pins
 * which inputs the function answers itself and which it leaves to the SQL.
 */
#include "db/page_functions.h"
#include "db/thread_list.h"

#include <cstdint>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brindlet::db {
namespace {

// GoogleTest builds a new fixture for each test, so each gets its own empty database and two tests
// can both create a table t.
class PageFunctions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(register_page_functions(conn).ok()); }

    // An error or an empty result comes back as -1. Callers expect 0, 1 or 6, so -1 can't pass for
    // a right answer.
    std::int64_t one(const std::string& sql, Binds binds = {}) {
        auto value = query_int64(conn, sql, binds);
        EXPECT_TRUE(value.ok()) << value.error();
        return value.ok() ? value->value_or(-1) : -1;
    }

    Connection conn = Connection::open(":memory:", kWriterFlags).value();
};

// IS treats two NULLs as equal, so a NULL list or label passes only if has_label gives NULL as
// well. List "INBOXX" becomes ",INBOXX,", which lacks ",INBOX,", so label "INBOX" must not match.
// An empty label searches for ",,", which is found in "A,,B" and in an empty list.
TEST_F(PageFunctions, HasLabelAnswersAsTheCommaTest) {
    const std::vector<Value> lists = {nullptr,   "",        "INBOX",     "A,INBOX",
                                      "INBOX,B", "INBOXX",  "XINBOX",    ",INBOX,",
                                      "A,,B",    "INBOX,,", "a,b,INBOX", std::int64_t{12}};
    const std::vector<Value> labels = {"INBOX", "", "A,B", "12", "B", nullptr};
    for (const auto& list : lists)
        for (const auto& label : labels)
            EXPECT_EQ(one("SELECT has_label(?1, ?2) IS (instr(',' || ?1 || ',', ',' || ?2 || ',') "
                          "> 0)",
                          {list, label}),
                      1);
}

TEST_F(PageFunctions, NewestKeyIsTheGreatestPrintedKey) {
    // Column d has no declared type, so SQLite stores each date as bound: the text "1700000000001"
    // stays text and 2.5 stays a real.
    ASSERT_TRUE(exec_batch(conn, "CREATE TABLE t (g INTEGER, d, r INTEGER);").ok());
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::int64_t group;
        Value date;
        std::int64_t rowid;
    };
    // Ties on the date, rowids whose text sorts apart from their value, negative, huge and
    // non-integer dates.
    const Row rows[] = {{1, std::int64_t{5}, 9},
                        {1, std::int64_t{5}, 10},
                        {1, std::int64_t{4}, 99},
                        {2, std::int64_t{-5}, 1},
                        {2, std::int64_t{-50}, 2},
                        {3, kMin, 1},
                        {3, kMax, 2},
                        {4, std::int64_t{1'700'000'000'000}, 3},
                        {4, "1700000000001", 4},
                        {5, nullptr, 1},
                        {5, "text", 2},
                        {6, 2.5, 7}};
    for (const auto& row : rows)
        ASSERT_TRUE(
            exec(conn, "INSERT INTO t VALUES (?1, ?2, ?3)", {row.group, row.date, row.rowid}).ok());
    // The keys compare as text. In group 1, "000000000000005-9" beats "000000000000005-10" because
    // '9' sorts after '1', so rowid 9 wins over 10. In group 2, date -50 beats -5 for the same
    // reason. The count reaches 6 only if every group agrees.
    EXPECT_EQ(one("SELECT count(*) FROM (SELECT g, newest_key(d, r) AS k FROM t GROUP BY g) a "
                  "JOIN (SELECT g, MAX(printf('%015d-%d', d, r)) AS k FROM t GROUP BY g) b "
                  "USING (g) WHERE a.k IS b.k"),
              6);
    // No row has g = 0, yet an aggregate without GROUP BY still returns one row, so this tests
    // newest_key over no input.
    EXPECT_EQ(one("SELECT newest_key(d, r) IS NULL FROM t WHERE g = 0"), 1);
}

TEST_F(PageFunctions, ListedAttachmentAnswersAsTheJsonTest) {
    ASSERT_TRUE(exec_batch(conn, "CREATE TABLE t (attachments);").ok());
    const std::string pdf = R"({"id":"a","filename":"report.pdf","mime_type":"application/pdf"})";
    struct Case {
        std::string text;
        bool answered; // the function decides it without the SQL
    };
    // An empty or null content_id is still answered, but 0 or true is not. A repeated key, an
    // escaped key name or a raw tab inside a string must also give NULL, which hands the decision
    // to the SQL.
    const Case cases[] = {
        {"[]", true},
        {"[" + pdf + "]", true},
        {"[" + pdf + "," + pdf + "]", true},
        {R"([{"filename":"a.pdf","mime_type":"x","content_id":"c1"}])", true},
        {R"([{"filename":"a.pdf","mime_type":"x","content_id":""}])", true},
        {R"([{"filename":"a.pdf","mime_type":"x","content_id":null}])", true},
        {R"([{"filename":"a","mime_type":"TEXT/CALENDAR"}])", true},
        {R"([{"filename":"a","mime_type":"application/ICS"}])", true},
        {R"([{"filename":"Invite.ICS","mime_type":"application/octet-stream"}])", true},
        {R"([{"filename":"x.ics.pdf","mime_type":"application/pdf"}])", true},
        {R"([{"filename":"a.pdf","mime_type":null}])", true},
        {R"([{"mime_type":"application/pdf"}])", true},
        {R"([{"filename":"a","mime_type":"TÉXT/calendar"}])", true},
        {R"([ {"filename" : "a", "mime_type":"b"} ])", true},
        {R"([{"filename":"invite.ics","mime_type":"text/calendar"},)" + pdf + "]", true},
        {"", false},
        {"not json", false},
        {"{}", false},
        {R"({"a":{"filename":"a","mime_type":"b"}})", false},
        {"[1]", false},
        {R"(["x"])", false},
        {"[null]", false},
        {R"([{"filename":"a","mime_type":"b","content_id":0}])", false},
        {R"([{"filename":"a","mime_type":"b","content_id":true}])", false},
        {R"([{"filename":7,"mime_type":"b"}])", false},
        {R"([{"filename":"a","mime_type":5}])", false},
        {R"([{"filename":"a","mime_type":{"x":1}}])", false},
        {R"([{"filename":"a","mime_type":"text/calendar","mime_type":"b"}])", false},
        {R"([{"filename":"a","mime\u005ftype":"b"}])", false},
        {R"([{"filename":"a\u0000.ics","mime_type":"b"}])", false},
        {"[[[[1]]]]", false},
        {"[{\"filename\":\"a\tb\",\"mime_type\":\"b\"}]", false},
    };
    // Both forms give the same answer, or fail alike (a string element is not JSON to the
    // SQL's extraction).
    const auto literal = fmt::format("SELECT {} FROM t", attachment_test_sql());
    // COALESCE evaluates the SQL test only when listed_attachment returns NULL.
    const auto fast = fmt::format("SELECT COALESCE(listed_attachment(attachments), {}) FROM t",
                                  attachment_test_sql());
    auto check = [&](Value text, bool answered, const std::string& shown) {
        // Neither query has a WHERE clause, so the table must hold just the row under test.
        ASSERT_TRUE(exec(conn, "DELETE FROM t").ok());
        ASSERT_TRUE(exec(conn, "INSERT INTO t VALUES (?1)", {text}).ok());
        auto want = query_int64(conn, literal);
        auto got = query_int64(conn, fast);
        // A failed ASSERT here leaves only the lambda, so the remaining cases still run.
        ASSERT_EQ(got.ok(), want.ok()) << shown;
        if (want.ok()) {
            EXPECT_EQ(*got, *want) << shown;
        }
        EXPECT_EQ(one("SELECT listed_attachment(attachments) IS NOT NULL FROM t"), answered ? 1 : 0)
            << shown;
    };
    for (const auto& c : cases)
        check(c.text, c.answered, c.text);
    // The untyped column keeps 5 as an integer, so the function sees a value that isn't text.
    check(std::int64_t{5}, false, "an integer");
    check(nullptr, false, "NULL");
}

} // namespace
} // namespace brindlet::db
