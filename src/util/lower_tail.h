// The end of a text lower-cased without lower-casing all of it: the mail rules read only the
// last part of a body, and lowering whole bodies was most of a new message's categorisation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlet::text {

// The last n code points (as last_char_start counts them) of to_lower(s).
std::string to_lower_tail(std::string_view s, std::size_t n);

} // namespace brindlet::text
