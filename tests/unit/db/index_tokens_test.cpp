// Tokens made ahead of a write leave the full-text index exactly as tokenizing in the write
// does: the same entries, positions and sizes, so every search and ranking stays the same.
#include "db/db.h"
#include "db/index_tokens.h"
#include "db/messages.h"
#include "support/test_folder.h"
#include "synth_mailbox/synth_mailbox.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace brindlet::db {
namespace {

using Entry = std::tuple<std::string, std::int64_t, std::string, std::int64_t>;

// Every (term, row, column, position) of the index, and each row's column sizes.
struct IndexContent {
    std::vector<Entry> entries;
    std::vector<std::pair<std::int64_t, std::string>> sizes;
    // Compares the vectors element by element, so both queries that fill them need a fixed order.
    bool operator==(const IndexContent&) const = default;
};

// Reads the index through SQLite's own tables instead of searches, so a difference shows even if
// no query would reveal it. An ASSERT_ inside the lambda leaves only the lambda; the function then
// returns what was read so far, with the test already marked as failed.
IndexContent content_of(Db& db) {
    IndexContent out;
    db.with_writer([&](Connection& conn) {
        // The instance form lists one row per occurrence of a term, which is what exposes
        // positions. The table lives in the connection's temp schema, so the store's file is not
        // changed, and main has to be named as the place of msg_fts. IF NOT EXISTS allows another
        // call on the same connection.
        Status st = exec(conn, "CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocab USING "
                               "fts5vocab(main, msg_fts, instance)");
        ASSERT_TRUE(st.ok()) << st.error();
        st = query(conn, "SELECT term, doc, col, offset FROM temp.vocab ORDER BY 1, 2, 3, 4",
                   [&](const Statement& row) {
                       out.entries.emplace_back(row.column_text(0), row.column_int64(1),
                                                row.column_text(2), row.column_int64(3));
                   });
        ASSERT_TRUE(st.ok()) << st.error();
        // sz is a blob with the token count of each column, turned into hex text for comparison.
        // bm25 uses these sizes, so a wrong one would shift the ranking even with equal entries.
        st = query(conn, "SELECT id, hex(sz) FROM msg_fts_docsize ORDER BY id",
                   [&](const Statement& row) {
                       out.sizes.emplace_back(row.column_int64(0), row.column_text(1));
                   });
        ASSERT_TRUE(st.ok()) << st.error();
    });
    return out;
}

// bm25 gives better matches lower numbers, so ascending order puts the best first. Equal scores
// are settled by id, which keeps the list the same from run to run.
std::vector<std::string> ranked(Db& db, const std::string& match) {
    std::vector<std::string> ids;
    db.with_reader([&](Connection& conn) {
        Status st =
            query(conn,
                  "SELECT m.id FROM msg_fts JOIN messages m ON m.rowid = msg_fts.rowid "
                  "WHERE msg_fts MATCH ?1 ORDER BY bm25(msg_fts, 4.0, 2.0, 1.0, 1.0), "
                  "m.id",
                  {match}, [&](const Statement& row) { ids.push_back(row.column_text(0)); });
        EXPECT_TRUE(st.ok()) << st.error();
    });
    return ids;
}

// The recipient is the same in each message, so even one with empty subject, sender and body has
// some text to index.
records::MessageView message(const std::string& id, const std::string& subject,
                             const std::string& from, const std::string& body) {
    records::MessageView m;
    m.id = id;
    m.thread_id = "t-" + id;
    m.subject = subject;
    m.from_addr = from;
    m.to_addr = "Aš <as@pastas.lt>";
    m.body_text = body;
    return m;
}

class IndexTokensTest : public ::testing::Test {
protected:
    // The name selects a file inside the test's folder, so one test can hold two stores side by
    // side.
    DbHandle open(const std::string& name) {
        auto db = open_db(dir.path() / name);
        EXPECT_TRUE(db.ok()) << db.error();
        return db.ok() ? *db : nullptr;
    }
    testing::TestFolder dir;
};

// Diacritics, case, digits, punctuation, symbols, invalid UTF-8 and empty texts, then a
// synthetic mailbox; one store written with tokens made ahead, one without.
TEST_F(IndexTokensTest, TheIndexIsTheSameWithTokensMadeAhead) {
    std::vector<records::MessageView> rows{
        message("a", "Ąžuolų ŠVENTĖ 2026", "Žydrūnas Ėglė <zydrunas@ex.lt>",
                "Sveiki! Kvietimas į šventę: 15:30, kambarys #4; e-mail a.b@c.lt ☕ naïve Æsir"),
        message("b", "", "", ""),
        message("c", "Re: re: RE:", "x@y", std::string("bad \xff\xfe utf8 \xc4 end") + "\n\tšū"),
        message("d", "same", "same", "same same same"),
    };
    const synth::Mailbox mailbox(3, {.messages = 300, .tie_rate = 0.02, .id_prefix = "s"});
    for (std::int64_t n = 0; n < mailbox.size(); ++n)
        rows.push_back(mailbox.message(n));

    DbHandle plain = open("plain.sqlite3");
    DbHandle ahead = open("ahead.sqlite3");
    ASSERT_TRUE(plain && ahead);
    // Both stores take the rows in the same order, because content_of also compares row ids, which
    // follow the order of insertion.
    ASSERT_TRUE(upsert_messages(*plain, rows).ok());
    // Tokens are made before the transaction starts, and tokens[i] must belong to rows[i].
    std::vector<IndexTokens> tokens;
    for (const auto& row : rows)
        tokens.push_back(IndexTokens::of(row));
    Status st = ahead->write_transaction([&](Connection& conn) -> Status {
        for (std::size_t i = 0; i < rows.size(); ++i)
            BRINDLET_TRY(upsert_message(conn, rows[i], tokens[i]));
        return {};
    });
    ASSERT_TRUE(st.ok()) << st.error();

    const IndexContent want = content_of(*plain);
    // Without this check two empty indexes would compare equal and the test would prove nothing.
    ASSERT_FALSE(want.entries.empty());
    EXPECT_EQ(content_of(*ahead), want);
    // Covers a single term, a phrase, a prefix, OR and a column filter. Each result is compared
    // with the plain store, not with a fixed list.
    for (const std::string match :
         {"svente", "\"a b c lt\"", "zydr*", "kvorumas OR same", "subject:same", "utf8"})
        EXPECT_EQ(ranked(*ahead, match), ranked(*plain, match)) << match;
}

// Tokens of other texts are never filed: a row given another message's tokens, or stale ones,
// is tokenized from its own texts; an update's removal of the old texts stays exact too.
TEST_F(IndexTokensTest, TokensOfOtherTextsAreIgnored) {
    // All three share the id "m", so the second and third writes update the row that the first one
    // made.
    const auto first = message("m", "pirmas laiškas", "ona@ex.lt", "obuolys kriaušė");
    const auto second = message("m", "antras laiškas", "ona@ex.lt", "slyva vyšnia");
    const auto third = message("m", "trečias", "jonas@ex.lt", "citrina");

    DbHandle plain = open("plain.sqlite3");
    DbHandle ahead = open("ahead.sqlite3");
    ASSERT_TRUE(plain && ahead);
    Status st = ahead->write_transaction([&](Connection& conn) -> Status {
        // The first write gets the tokens of the third text, the second its own, and the last the
        // outdated ones of the first.
        BRINDLET_TRY(upsert_message(conn, first, IndexTokens::of(third)));
        BRINDLET_TRY(upsert_message(conn, second, IndexTokens::of(second)));
        return upsert_message(conn, third, IndexTokens::of(first));
    });
    ASSERT_TRUE(st.ok()) << st.error();
    for (const auto& row : {first, second, third})
        ASSERT_TRUE(upsert_message(*plain, row).ok());

    EXPECT_EQ(content_of(*ahead), content_of(*plain));
    // "obuolys" stands in the tokens passed with the last write, so it would be found here if they
    // had been filed unchecked. "vysnia" belongs to the second text, which the last update must
    // have removed.
    EXPECT_TRUE(ranked(*ahead, "obuolys").empty());
    EXPECT_TRUE(ranked(*ahead, "vysnia").empty());
    EXPECT_EQ(ranked(*ahead, "citrina"), std::vector<std::string>{"m"});
}

} // namespace
} // namespace brindlet::db
