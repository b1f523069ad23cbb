// Remembered per-sender values and what the stored mail says about a sender. Row policies:
// first_or for get_sender_rule and sender_usual_category, collect_all for sender_thread_rows
// and from_category_counts, collect_skipping for sender_project_counts.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::db {

// sender may be a whole From value or the bare address; both key the same row.
std::optional<std::string> get_sender_rule(Db& db, std::string_view sender,
                                           const std::string& kind);
Status set_sender_rule(Db& db, std::string_view sender, const std::string& kind,
                       const std::string& value);
// Distinct threads of the sender's newest 5,000 non-trash messages, newest first.
Result<std::vector<std::string>> sender_thread_rows(Db& db, std::string_view sender,
                                                    bool inbox_only);
// address is used unchanged, as a substring of the ASCII-lower-cased From value.
std::optional<std::string> sender_usual_category(Db& db, const std::string& address);
// What sender_usual_category weighs, for every sender at once: how many messages of each
// stored From value carry each category (set and not "reply"), the From value ASCII-lower-
// cased; one value may appear in several groups.
struct FromCategoryCount {
    std::string from;
    std::string category;
    std::int64_t count = 0;
};
Result<std::vector<FromCategoryCount>> from_category_counts(Db& db);
// What sender_usual_category counts, for many addresses at once, each looked up in the index
// of the categorised messages' From values (has_indexed_length holds for every address): per
// address, how many of its messages carry each category; `from` holds the address.
Result<std::vector<FromCategoryCount>>
address_category_counts(Db& db, const std::vector<std::string>& addresses);
// get_sender_rule for many senders at once: the sender's bare address -> the value.
Result<std::vector<std::pair<std::string, std::string>>>
get_sender_rules(Db& db, const std::vector<std::string>& senders, const std::string& kind);
// The one project the user filed the sender's threads in by hand, when it holds at least
// minimum threads.
std::optional<std::int64_t> sender_project_counts(Db& db, const std::string& pattern,
                                                  std::int64_t minimum);

} // namespace brindlet::db
