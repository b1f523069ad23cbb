#include "db/ask.h"

#include "db/rows.h"
#include "util/text.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <unicode/utf8.h>

namespace brindlet::db {

std::string_view ask_filter_sql() {
    return "instr(',' || m.labels || ',', ',TRASH,') = 0 AND instr(',' || m.labels || ',', "
           "',SPAM,') = 0 AND instr(',' || m.labels || ',', ',DRAFT,') = 0";
}

Result<AskRow> ask_row_from_row(const Statement& row) {
    AskRow out;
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

std::optional<std::string> ask_fts_term(std::string_view term) {
    auto trimmed = text::trim(term);
    bool prefix = trimmed.ends_with('*');
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(trimmed.data());
    const auto len = static_cast<std::int32_t>(trimmed.size());
    for (std::int32_t i = 0; i < len;) {
        auto at = static_cast<std::size_t>(i);
        UChar32 c;
        U8_NEXT(bytes, i, len, c);
        if (c == '-' || c == '.' || c == '@' ||
            (c >= 0 && text::is_letter_or_digit(static_cast<char32_t>(c))))
            kept.append(trimmed.substr(at, static_cast<std::size_t>(i) - at));
    }
    auto first = kept.find_first_not_of("-.");
    if (first == std::string::npos)
        return std::nullopt;
    kept = kept.substr(first, kept.find_last_not_of("-.") - first + 1);
    if (text::scalar_length(kept) < 2)
        return std::nullopt;
    return fmt::format("\"{}\"{}", kept, prefix ? "*" : "");
}

namespace {

constexpr std::string_view kRank = "bm25(msg_fts, 4.0, 2.0, 1.0, 1.0)";

// The terms' phrases joined with OR; empty when no term gives one.
std::string match_of(const std::vector<std::string>& terms) {
    std::vector<std::string> phrases;
    for (const auto& term : terms)
        if (auto phrase = ask_fts_term(term))
            phrases.push_back(std::move(*phrase));
    return fmt::format("{}", fmt::join(phrases, " OR "));
}

std::int64_t match_count(Db& db, const std::string& match) {
    return db.with_reader([&](Connection& conn) {
        return first_or(conn, "SELECT count(*) FROM msg_fts WHERE msg_fts MATCH ?1", {match},
                        std::int64_t{0}, [](const Statement& row) { return read_int(row, 0); });
    });
}

} // namespace

Result<std::vector<AskRow>> ask_search_literal(Db& db, const std::vector<std::string>& terms,
                                               std::int64_t limit) {
    const std::string match = match_of(terms);
    if (match.empty())
        return std::vector<AskRow>{};
    auto sql = fmt::format("SELECT {} FROM msg_fts JOIN messages m ON m.rowid = msg_fts.rowid "
                           "WHERE msg_fts MATCH ?1 AND {} ORDER BY {} LIMIT ?2",
                           kAskColumns, ask_filter_sql(), kRank);
    return db.with_reader([&](Connection& conn) {
        return collect_skipping<AskRow>(conn, sql, {match, limit}, ask_row_from_row);
    });
}

// Ranks inside the index alone and reads the wide message rows of the best window only: the
// filter needs each row's labels, stored after its bodies. The window grows while the filter
// leaves fewer than `limit` of it and more matches remain.
Result<std::vector<AskRow>> ask_search(Db& db, const std::vector<std::string>& terms,
                                       std::int64_t limit) {
    if (limit < 0)
        return ask_search_literal(db, terms, limit);
    const std::string match = match_of(terms);
    if (match.empty() || limit == 0)
        return std::vector<AskRow>{};
    auto sql = fmt::format("SELECT {} FROM (SELECT rowid AS r, {} AS score FROM msg_fts WHERE "
                           "msg_fts MATCH ?1 ORDER BY score LIMIT ?3) AS best JOIN messages m ON "
                           "m.rowid = best.r WHERE {} ORDER BY best.score LIMIT ?2",
                           kAskColumns, kRank, ask_filter_sql());
    std::optional<std::int64_t> matches;
    for (std::int64_t window = limit * 4;; window *= 4) {
        BRINDLET_TRY_ASSIGN(auto rows, db.with_reader([&](Connection& conn) {
            return collect_skipping<AskRow>(conn, sql, {match, limit, window}, ask_row_from_row);
        }));
        if (static_cast<std::int64_t>(rows.size()) >= limit)
            return rows;
        if (!matches)
            matches = match_count(db, match);
        if (window >= *matches || window > INT64_MAX / 4)
            return rows;
    }
}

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
