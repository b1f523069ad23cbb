// Thread summaries, cached per thread until a new message that is not a draft arrives.
#pragma once

#include "ai/feature.h"

#include <optional>
#include <string>

namespace brindlet::ai {

// Nothing when the thread has no visible message, or when `cached_only` finds no valid
// summary. A failure stores nothing.
Result<std::optional<std::string>>
summarize_thread(const FeatureEnv& env, const std::string& thread_id, bool force, bool cached_only);

} // namespace brindlet::ai
