// The thread list: one page of threads of a folder, newest first, optionally narrowed by a
// search, in one read transaction on the reader. Row policy: collect_all (whole page or error).
#pragma once

#include "db/db.h"
#include "records/views.h"
#include "util/result.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::db {

struct FolderFilter {
    std::string condition;            // over the unqualified columns of messages
    std::optional<std::string> param; // bound as ?9 when present
};

// The only source of folder conditions. Exact names first, then "label:", "project:", "cat:";
// any other name means INBOX without the snooze test.
FolderFilter folder_filter_sql(std::string_view folder);

// The user has answered: another own sent, non-draft, non-trash message of the thread at or
// after the message of the outer table (named outer, e.g. "messages" or "r").
std::string answered_test_sql(std::string_view outer);

// A message's attachment list names a real file (no inline part, no calendar file).
std::string_view attachment_test_sql();

// The FTS5 prefix phrases of a search text: letter-or-digit runs of two or more characters.
std::vector<std::string> search_words(std::string_view search);

struct MineLast {
    std::string kind;
    std::int64_t at = 0;
};
MineLast parse_mine_last(const std::optional<std::string>& value);

Result<records::ThreadRow> thread_row_from_row(const Statement& row);

// before: only threads whose newest matching message is strictly older. Finds the page's
// threads by a newest-first walk of the messages, then builds the rows as the literal
// statement does; the pages differ only in which threads tied on the last date fill it.
Result<std::vector<records::ThreadRow>> list_threads(Db& db, std::string_view folder,
                                                     const std::string& search, std::int64_t limit,
                                                     std::optional<std::int64_t> before);
// The same page from the one grouped statement: the reference the walk is tested against.
Result<std::vector<records::ThreadRow>> list_threads_literal(Db& db, std::string_view folder,
                                                             const std::string& search,
                                                             std::int64_t limit,
                                                             std::optional<std::int64_t> before);

// The inbox and its category tabs, in the order the tab strip shows them.
inline constexpr std::array<std::string_view, 5> kInboxTabs{"inbox", "cat:people", "cat:info",
                                                            "cat:newsletter", "cat:other"};

// How many threads each inbox tab lists for a search, past any page limit: the lists of
// list_threads without the limit, counted.
Result<std::map<std::string, std::int64_t>> search_tab_counts(Db& db, const std::string& search);

// Merges per-account pages: newest first (stable), each thread once, at most limit rows.
std::vector<records::UnifiedThreadRow>
sort_unified_rows(std::vector<std::vector<records::UnifiedThreadRow>> lists, std::size_t limit);

} // namespace brindlet::db
