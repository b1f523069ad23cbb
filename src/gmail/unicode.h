// Code-point stepping and the ASCII and white-space helpers the mail texts need beside
// util/text.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlet::gmail::unicode {

// The code point at s[i] and its byte length; an invalid sequence reads as U+FFFD.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length);

// Where the last code point of a non-empty text begins.
std::size_t last_char_start(std::string_view s);

bool is_white_space(char32_t cp); // the White_Space property
std::string_view trim_end(std::string_view text);

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

} // namespace brindlet::gmail::unicode
