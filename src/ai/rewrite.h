// One text in, one text out: a rewritten passage of the message being written, a grammar
// check, and a stored message translated.
#pragma once

#include "ai/feature.h"

#include <string>
#include <string_view>

namespace brindlet::ai {

// A blank part comes back as it is, without a configuration or a call.
Result<std::string> rewrite_part(const FeatureEnv& env, std::string_view part,
                                 std::string_view action, std::string_view instruction,
                                 std::string_view full);

// A blank text comes back as it is.
Result<std::string> check_grammar(const FeatureEnv& env, std::string_view text);

Result<std::string> translate_message(const FeatureEnv& env, const std::string& message_id,
                                      std::string_view target);

} // namespace brindlet::ai
