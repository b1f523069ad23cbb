/*
 * Answers yes-or-no questions about addresses, texts and label lists and splits calendar
 * parameters, keeping no state between calls.
 */
#include "records/match.h"

#include "records/views.h"
#include "util/text.h"

#include <algorithm>

namespace brindlet::records {

bool any_address_matches(const std::vector<Account>& accounts, std::string_view address) {
    return std::any_of(accounts.begin(), accounts.end(),
                       [&](const Account& a) { return text::to_lower(a.email) == address; });
}

// An empty pattern occurs in every text and so makes the result true; an empty list gives false.
bool any_pattern_matches(std::string_view text, const std::vector<std::string>& patterns) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) {
        return text.find(p) != std::string_view::npos;
    });
}

bool outside_spam_draft_trash(std::string_view labels) {
    return !has_label(labels, "SPAM") && !has_label(labels, "DRAFT") && !has_label(labels, "TRASH");
}

std::optional<std::pair<std::string, std::string>> split_ics_parameter(std::string_view parameter) {
    // Only the first equals sign splits, so later ones stay in the value.
    std::size_t eq = parameter.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    std::string name = text::to_upper(text::trim(parameter.substr(0, eq)));
    std::string_view value = text::trim(parameter.substr(eq + 1));
    // Strips every outer quotation mark, not one pair: `cn = ""Ona"` gives CN and Ona.
    while (value.starts_with('"'))
        value.remove_prefix(1);
    while (value.ends_with('"'))
        value.remove_suffix(1);
    return std::pair{std::move(name), std::string(value)};
}

} // namespace brindlet::records
