/*
 * Decodes, measures, trims and case-maps UTF-8 text held in byte strings. decode_at is the common
 * base: the scanning functions step through a text by the length it reports, so malformed bytes
 * are handled in one way throughout. Case mapping hands the whole string to ICU instead, while
 * ascii_lower and iequals_ascii change only A to Z and leave other bytes alone. The functions
 * returning a string_view give a part of the caller's text, which must outlive the result.
 */
#include "util/text.h"

#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace brindlet::text {

namespace {

// The code point at s[i], advancing i past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    std::size_t length = 0;
    char32_t c = decode_at(s, i, length);
    i += length;
    return c;
}

using Mapper = std::int32_t (*)(const char*, std::uint32_t, const char*, std::int32_t, char*,
                                std::int32_t, icu::Edits*, UErrorCode&);

std::string map_case(std::string_view s, Mapper mapper) {
    // Some mappings lengthen the text, so the first buffer has room to spare; on overflow ICU
    // reports the needed length and the call is repeated with exactly that.
    std::string out(s.size() + s.size() / 2 + 8, '\0');
    const auto len = static_cast<std::int32_t>(s.size());
    UErrorCode err = U_ZERO_ERROR;
    std::int32_t need = mapper("", 0, s.data(), len, out.data(),
                               static_cast<std::int32_t>(out.size()), nullptr, err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(need));
        need = mapper("", 0, s.data(), len, out.data(), need, nullptr, err);
    }
    // On failure the text comes back unmapped, so callers cannot tell it from a text without case.
    if (U_FAILURE(err))
        return std::string(s);
    out.resize(static_cast<std::size_t>(need));
    return out;
}

} // namespace

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    utf8::Step step = utf8::step(s, i);
    // Set before the validity test, because callers advance by it for malformed input too.
    length = step.length;
    if (!step.valid)
        return 0xFFFD;
    auto byte = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    switch (step.length) {
    case 1:
        return byte(0);
    case 2:
        // U+0117 is the bytes C4 97: 4 << 6 is 0x100, and 0x97 & 0x3F adds 0x17.
        return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
        return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
        return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
               (byte(3) & 0x3Fu);
    }
}

std::size_t last_char_start(std::string_view s) {
    // Wraps around for an empty text, so callers have to rule that out first.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

bool is_white_space(char32_t cp) {
    // Below U+1680 the property holds only these; asking ICU for each letter of a body was a
    // sixth of a fetched message's parse.
    if (cp < 0x1680)
        return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0;
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = last_char_start(text);
        std::size_t length = 0;
        char32_t cp = decode_at(text, start, length);
        // A stray continuation byte makes the decoded length fall short of the end; stopping there
        // keeps the bytes.
        if (start + length != text.size() || !is_white_space(cp))
            break;
        text.remove_suffix(length);
    }
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view trim(std::string_view s) {
    // With these starting values begin < end stays false when only white space turns up, which
    // gives the empty view.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (!is_white_space(next_code_point(s, i))) {
            begin = std::min(begin, at);
            end = i;
        }
    }
    return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

std::string to_lower(std::string_view s) {
    return map_case(s, &icu::CaseMap::utf8ToLower);
}

std::string to_upper(std::string_view s) {
    return map_case(s, &icu::CaseMap::utf8ToUpper);
}

bool is_letter_or_digit(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC))
        return true;
    auto category = u_charType(cp);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

std::size_t scalar_length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n)
        next_code_point(s, i);
    return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; count < n && i < s.size(); ++count)
        next_code_point(s, i);
    return s.substr(0, i);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    // An empty from would never move start forward, so it ends the loop at once and the text is
    // copied. Inserted text is not searched again: "aaa" with "aa" to "b" gives "ba".
    for (std::size_t at = text.find(from); !from.empty() && at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return out.append(text.substr(start));
}

std::optional<std::int64_t> strict_i64(std::string_view text) {
    // from_chars does not accept a leading "+".
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars takes a "-" itself, but never after a "+" and never alone.
    if (text.empty() || text.front() == '+' ||
        (text.front() == '-' && (text.size() == 1 || text[1] == '-' || text[1] == '+')))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so "12a" is caught by comparing the end.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace brindlet::text
