// Reply drafts in three tones and new mails from an instruction, also reworking a draft the
// user already typed.
#pragma once

#include "ai/feature.h"
#include "records/results.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::ai {

// "short", "friendly", anything else formal.
Result<std::string> draft_reply(const FeatureEnv& env, const std::string& thread_id,
                                std::string_view tone, std::string_view instruction,
                                const std::optional<std::string>& current);

Result<records::AiText> compose_draft(const FeatureEnv& env, std::string_view instruction,
                                      std::string_view to,
                                      const std::optional<std::string>& current);

} // namespace brindlet::ai
