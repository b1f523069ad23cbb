// Language names as the AI prompts use them (Lithuanian, genitive).
#pragma once

#include <string_view>

namespace brindlet::lang {

// "en" -> "anglų", "de" -> "vokiečių", ...; anything else -> "lietuvių".
std::string_view summary_language_name(std::string_view code);

} // namespace brindlet::lang
