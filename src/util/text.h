// Unicode text helpers, in ICU's root locale so results never depend on the
// user's locale. Invalid UTF-8 is read as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brindlet::text {

// Drops Unicode White_Space from both ends.
std::string_view trim(std::string_view s);

// Full case mapping: "İ" lower-cases to two code points, "ß" upper-cases to "SS".
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Alphabetic, or of general category Nd, Nl or No.
bool is_letter_or_digit(char32_t c);

// Length in code points.
std::size_t scalar_length(std::string_view s);

} // namespace brindlet::text
