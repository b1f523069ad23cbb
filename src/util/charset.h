// Character sets of incoming mail: WHATWG label matching onto ICU converters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::charset {

// The WHATWG name of the encoding a label stands for ("latin1" gives "windows-1252").
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes to UTF-8. A byte-order mark decides over the label and is removed; an empty or
// unknown label means `fallback` (a WHATWG name). Malformed sequences become U+FFFD.
std::string decode_to_utf8(std::string_view bytes, std::string_view label,
                           std::string_view fallback);

} // namespace brindlet::charset
