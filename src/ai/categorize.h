// Inbox categories for threads without one: the mail rules and sender heuristics first, then
// the AI for the newest 60 they leave open, 20 per call.
#pragma once

#include "ai/feature.h"
#include "records/views.h"
#include "state/ai_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlet::ai {

std::string format_categorize_line(const records::MessageView& head);

// After a failed run the AI is asked again only once newer mail has come or this long has passed,
// so a broken provider is not called, and counted in the usage, at every sync.
inline constexpr std::int64_t kSortingRetryMs = 3'600'000;
bool sorting_may_ask(const std::optional<state::SortingFailure>& failure, std::int64_t now_ms,
                     std::int64_t newest_mail_ms);

// The number of threads given a category. Without an AI configuration, or while a failure backs
// the AI off, the rules' count is the answer. A failed call or write ends the run and starts the
// back-off: what was written stays, and the answer is its count, or the failure when nothing was
// written.
Result<std::uint64_t> ai_categorize(const FeatureEnv& env);

} // namespace brindlet::ai
