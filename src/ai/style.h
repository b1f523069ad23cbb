// Learning the user's writing style from recent sent mail; later drafts follow the stored guide.
#pragma once

#include "ai/feature.h"

#include <functional>
#include <string>

namespace brindlet::ai {

// Fetches the newest sent mail from Gmail into the store first; any failure there is ignored.
// IMAP accounts pass an empty function.
using SentRefresh = std::function<void()>;

// Stores the reply under `style_guide` and returns it; a failure leaves the old guide.
Result<std::string> learn_style(const FeatureEnv& env, const SentRefresh& refresh_sent);

} // namespace brindlet::ai
