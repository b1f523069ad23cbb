/*
 * Finds the stored messages that may answer a question. Search terms become quoted full-text
 * phrases joined with OR. ask_search walks the matches in rank order and reads message rows one by
 * one, ask_search_literal leaves the sorting to SQLite, and ask_messages_by_id loads known ids.
 * All three select kAskColumns, apply ask_filter_sql and read through ask_row_from_row, so a
 * change to the columns must be made in the reader too.
 */
#include "db/ask.h"

#include "db/ask_rank.h"
#include "db/rows.h"
#include "util/text.h"

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <unicode/utf8.h>

namespace brindlet::db {

// Commas are put around the label list and the label, so whole labels are compared: "INBOX,TRASH"
// becomes ",INBOX,TRASH," and is left out, while a label "TRASHY" does not match. A NULL list
// makes the test NULL, which leaves the row out as well. The query must call the messages table
// `m`.
std::string_view ask_filter_sql() {
    return "instr(',' || m.labels || ',', ',TRASH,') = 0 AND instr(',' || m.labels || ',', "
           "',SPAM,') = 0 AND instr(',' || m.labels || ',', ',DRAFT,') = 0";
}

Result<AskRow> ask_row_from_row(const Statement& row) {
    AskRow out;
    // The order of these pointers is the order of columns 0 to 4; the date is column 5 and the
    // body column 6. The first unreadable column fails the whole row.
    std::string* texts[] = {&out.id, &out.thread_id, &out.from_addr, &out.to_addr, &out.subject};
    for (int col = 0; col < 5; ++col) {
        BRINDLET_TRY_ASSIGN(auto text, read_text(row, col));
        *texts[col] = std::move(text);
    }
    BRINDLET_TRY_ASSIGN(auto date, read_int(row, 5));
    out.internal_date = date;
    BRINDLET_TRY_ASSIGN(auto body, read_text(row, 6));
    out.body_text = std::move(body);
    return out;
}

// Turns one term into a quoted FTS phrase. "(foo-bar.)*" ends with a star, keeps "foo-bar.", loses
// the outer dot and gives "foo-bar" in quotes with the star behind them. Quotes in the term are
// dropped, so it cannot end the phrase early. Inner blanks go too: "new york" becomes "newyork".
std::optional<std::string> ask_fts_term(std::string_view term) {
    auto trimmed = text::trim(term);
    bool prefix = trimmed.ends_with('*');
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    const auto len = static_cast<std::int32_t>(trimmed.size());
    for (std::int32_t i = 0; i < len;) {
        auto at = static_cast<std::size_t>(i);
        UChar32 c;
        // Moves `i` past one whole character, and `at` remembers where it began, so multi-byte
        // letters are copied complete. Malformed bytes give a negative `c` and are dropped.
        U8_NEXT(bytes, i, len, c);
        if (c == '-' || c == '.' || c == '@' ||
            (c >= 0 && text::is_letter_or_digit(static_cast<char32_t>(c))))
            kept.append(trimmed.substr(at, static_cast<std::size_t>(i) - at));
    }
    auto first = kept.find_first_not_of("-.");
    if (first == std::string::npos)
        return std::nullopt;
    // For "-ab." the first kept position is 1 and the last is 2, so the length is 2 and "ab"
    // remains. The last position exists because the first was found.
    kept = kept.substr(first, kept.find_last_not_of("-.") - first + 1);
    // Counts characters, not bytes, so a single accented letter is still too short.
    if (text::scalar_length(kept) < 2)
        return std::nullopt;
    return fmt::format("\"{}\"{}", kept, prefix ? "*" : "");
}

namespace {

constexpr std::string_view kRank = "bm25(msg_fts, 4.0, 2.0, 1.0, 1.0)";
// Must hold the same numbers as kRank, or ask_search and ask_search_literal would put the same
// matches in different orders.
constexpr std::array<double, kFtsColumns> kWeights{4.0, 2.0, 1.0, 1.0};

// The terms' phrases joined with OR; empty when no term gives one.
std::string match_of(const std::vector<std::string>& terms) {
    std::vector<std::string> phrases;
    for (const auto& term : terms)
        if (auto phrase = ask_fts_term(term))
            phrases.push_back(std::move(*phrase));
    return fmt::format("{}", fmt::join(phrases, " OR "));
}

} // namespace

Result<std::vector<AskRow>> ask_search_literal(Db& db, const std::vector<std::string>& terms,
                                               std::int64_t limit) {
    const std::string match = match_of(terms);
    if (match.empty())
        return std::vector<AskRow>{};
    // Equal scores come in rowid order, as in ask_search.
    auto sql = fmt::format("SELECT {} FROM msg_fts JOIN messages m ON m.rowid = msg_fts.rowid "
                           "WHERE msg_fts MATCH ?1 AND {} ORDER BY {}, m.rowid LIMIT ?2",
                           kAskColumns, ask_filter_sql(), kRank);
    return db.with_reader([&](Connection& conn) {
        return collect_skipping<AskRow>(conn, sql, {match, limit}, ask_row_from_row);
    });
}

// Takes the matches best first from AskRanking, which reads a match's stored length only when
// it could come next, and the wide message rows of those it hands out until `limit` pass the
// filter. One read transaction keeps the walk and the row reads on one snapshot.
Result<std::vector<AskRow>> ask_search(Db& db, const std::vector<std::string>& terms,
                                       std::int64_t limit) {
    // SQLite takes a negative LIMIT as no limit, whereas the loop below would stop at once, so
    // this case goes to the plain query.
    if (limit < 0)
        return ask_search_literal(db, terms, limit);
    const std::string match = match_of(terms);
    if (match.empty() || limit == 0)
        return std::vector<AskRow>{};
    auto sql = fmt::format("SELECT {} FROM messages m WHERE m.rowid = ?1 AND {}", kAskColumns,
                           ask_filter_sql());
    return db.with_reader([&](Connection& conn) -> Result<std::vector<AskRow>> {
        BRINDLET_TRY_ASSIGN(auto snapshot, Transaction::begin(conn));
        BRINDLET_TRY_ASSIGN(auto ranking, AskRanking::scan(conn, match, kWeights));
        BRINDLET_TRY_ASSIGN(auto row, Statement::prepare(conn, sql));
        std::vector<AskRow> out;
        // Counts accepted rows, not matches. With a limit of 2 and matches 7, 3 and 9, where 7 is
        // in the trash, 7 yields no row and 3 and 9 are returned.
        while (static_cast<std::int64_t>(out.size()) < limit) {
            auto next = ranking.next();
            // The statement must be reset before a new rowid can be bound. An error here ends the
            // walk just as running out of matches does, and the rows found so far are still
            // returned as a success.
            if (!next || !*next || !row.reset() || !row.bind_int64(1, **next))
                break;
            auto has_row = row.step();
            if (!has_row)
                break;
            if (!*has_row)
                continue;
            // A row that cannot be read is left out and does not use up the limit.
            if (auto item = ask_row_from_row(row))
                out.push_back(std::move(*item));
        }
        (void)snapshot.commit();
        return out;
    });
}

// Rows come in the order of `ids`, and a repeated id gives its row again. Ids that are unknown,
// filtered out or unreadable are skipped, so the result can be shorter than the list and must not
// be paired with it by index.
std::vector<AskRow> ask_messages_by_id(Db& db, const std::vector<std::string>& ids) {
    auto sql = fmt::format("SELECT {} FROM messages m WHERE m.id = ?1 AND {}", kAskColumns,
                           ask_filter_sql());
    return db.with_writer([&](Connection& conn) {
        std::vector<AskRow> out;
        auto stmt = Statement::prepare(conn, sql);
        if (!stmt)
            return out;
        for (const auto& id : ids) {
            if (!stmt->reset() || !stmt->bind_text(1, id))
                continue;
            auto has_row = stmt->step();
            if (!has_row || !*has_row)
                continue;
            if (auto row = ask_row_from_row(*stmt))
                out.push_back(std::move(*row));
        }
        return out;
    });
}

} // namespace brindlet::db
