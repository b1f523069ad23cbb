// Unicode text helpers, in ICU's root locale so results never depend on the
// user's locale. Invalid UTF-8 is read as U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::text {

// The code point at s[i] and its byte length; an invalid sequence reads as U+FFFD.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length);
// Where the last code point of a non-empty text begins.
std::size_t last_char_start(std::string_view s);

bool is_white_space(char32_t cp); // the White_Space property
std::string_view trim_end(std::string_view text);

std::string ascii_lower(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);

// Drops Unicode White_Space from both ends.
std::string_view trim(std::string_view s);

// Full case mapping: "İ" lower-cases to two code points, "ß" upper-cases to "SS".
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);

// Alphabetic, or of general category Nd, Nl or No.
bool is_letter_or_digit(char32_t c);

// Length in code points.
std::size_t scalar_length(std::string_view s);
// The first n code points (all of a shorter text).
std::string_view first_chars(std::string_view s, std::size_t n);

// Every occurrence of a non-empty `from`, left to right, replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A decimal i64 with one optional "+" or "-" and then digits only; nothing on overflow.
std::optional<std::int64_t> strict_i64(std::string_view text);

} // namespace brindlet::text
