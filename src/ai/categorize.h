// Inbox categories for threads without one: the mail rules and sender heuristics first, then
// the AI for the newest 60 they leave open, 20 per call.
#pragma once

#include "ai/feature.h"
#include "records/views.h"

#include <cstdint>
#include <string>

namespace brindlet::ai {

std::string format_categorize_line(const records::MessageView& head);

// The number of threads given a category. Without an AI configuration the rules' count is the
// answer. A failed call or write ends the run: what was written stays, and the answer is its
// count, or the failure when nothing was written.
Result<std::uint64_t> ai_categorize(const FeatureEnv& env);

} // namespace brindlet::ai
