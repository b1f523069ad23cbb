// Small tests and splits over the texts of records, for other subsystems.
#pragma once

#include "records/accounts.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::records {

// Whether some account's lower-cased `email` equals `address` byte for byte.
// The caller passes the address already lower-cased (text::to_lower).
bool any_address_matches(const std::vector<Account>& accounts, std::string_view address);

// Whether any pattern occurs in the text, bytes compared exactly.
bool any_pattern_matches(std::string_view text, const std::vector<std::string>& patterns);

// Whether a comma-separated label list holds none of SPAM, DRAFT and TRASH.
bool outside_spam_draft_trash(std::string_view labels);

// One iCalendar property parameter such as `CN="Ona"`: (upper-cased name, value
// without surrounding quotation marks), or nothing without "=".
std::optional<std::pair<std::string, std::string>> split_ics_parameter(std::string_view parameter);

} // namespace brindlet::records
