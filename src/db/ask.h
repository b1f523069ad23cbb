// Candidate messages for questions about one's mail: a ranked full-text search and a lookup
// by id, both outside trash, spam and drafts. Row policy: collect_skipping for ask_search,
// a per-id first row for ask_messages_by_id.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::db {

struct AskRow {
    std::string id;
    std::string thread_id;
    std::string from_addr;
    std::string to_addr;
    std::string subject;
    std::int64_t internal_date = 0;
    std::string body_text;
};

// The select list and the filter shared by every AskRow query (alias m for messages).
inline constexpr std::string_view kAskColumns =
    "m.id, m.thread_id, m.from_addr, m.to_addr, m.subject, m.internal_date, m.body_text";
std::string_view ask_filter_sql();
Result<AskRow> ask_row_from_row(const Statement& row);

// One search term as an FTS5 phrase ("term" or "term"*), or none when fewer than two
// letters, digits, "-", "." or "@" remain.
std::optional<std::string> ask_fts_term(std::string_view term);

// Best match first (bm25: subject 4, sender 2, recipients 1, body 1), joined with OR.
Result<std::vector<AskRow>> ask_search(Db& db, const std::vector<std::string>& terms,
                                       std::int64_t limit);
// The same as one plain statement: the oracle of ask_search.
Result<std::vector<AskRow>> ask_search_literal(Db& db, const std::vector<std::string>& terms,
                                               std::int64_t limit);
std::vector<AskRow> ask_messages_by_id(Db& db, const std::vector<std::string>& ids);

} // namespace brindlet::db
