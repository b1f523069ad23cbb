// A review of the current account's recent mail: what was answered, what waits, what to pass
// on and what to bill, each item tied back to its thread.
#pragma once

#include "ai/feature.h"
#include "records/ai.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::ai {

// The item's tag (T3, t3, 3, +3 …) picks ids[n-1] and subjects[n-1]; anything else picks none.
records::AmountRow resolve_digest_item(const records::DigestItem& item,
                                       const std::vector<std::string>& ids,
                                       const std::vector<std::string>& subjects);

// The last day, or `days` of them (at most 31).
Result<records::DigestView> daily_digest(const FeatureEnv& env, std::optional<std::int64_t> days);

} // namespace brindlet::ai
