// Keeps only the new part of a reply or forward: the lines above the first quoted line or
// reply/forward marker (English and Lithuanian mail programs).
#pragma once

#include <string>
#include <string_view>

namespace brindlet::text {

// Returns the text unchanged when nothing but blank lines would remain.
std::string strip_quoted_history(std::string_view text);

} // namespace brindlet::text
