// Questions about the user's mail: a planning call, searches over every mailbox, a merge of at
// most 24 numbered messages and an answer that cites them as [n].
#pragma once

#include "ai/feature.h"
#include "records/ai.h"
#include "records/inputs.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::ai {

// A Gmail search of the current account: the listed ids, fetched into its store; nothing when
// the account is no Gmail account or the search failed.
using GmailSearch = std::function<std::optional<std::vector<std::string>>(std::string_view query)>;

// The first 8 search words of the question; words of 7 or more letters lose 2 and gain "*".
std::vector<std::string> question_words(std::string_view question);

// "[" and a number from 1 to count: each cited number once, in order of first citation.
std::vector<std::size_t> cited_numbers(std::string_view answer, std::size_t count);

Result<records::AskAnswer> ask_mail(const FeatureEnv& env, std::string_view question,
                                    const std::vector<records::AskTurn>& history,
                                    const std::optional<std::string>& date_example,
                                    const GmailSearch& gmail_search);

} // namespace brindlet::ai
