/*
 * Decodes UTF-8 one code point at a time and builds white-space trimming and ASCII case folding
 * for mail texts on byte views. trim_end finds the last character with last_char_start, decodes it
 * with decode_at and drops it while it is white space.
 */
#include "gmail/unicode.h"

#include "util/utf8.h"

#include <unicode/uchar.h>

namespace brindlet::gmail::unicode {

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
    utf8::Step step = utf8::step(s, i);
    // Set even for an invalid sequence, so the caller can step past it.
    length = step.length;
    if (!step.valid)
        return 0xFFFD;
    auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(s[i + k]);
    };
    switch (step.length) {
    case 1:
        return byte(0);
    case 2:
        // The masks strip the UTF-8 marker bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9, "é".
        return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
        return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
        return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
               (byte(3) & 0x3Fu);
    }
}

std::size_t last_char_start(std::string_view s) {
    // On an empty text the subtraction would wrap around, so callers check first.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    return start;
}

bool is_white_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Non-ASCII letters must match byte for byte: "É" and "é" differ.
bool iequals_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t start = last_char_start(text);
        std::size_t length = 0;
        char32_t cp = decode_at(text, start, length);
        // With a stray continuation byte, as in 20 80, the decoded space ends before the text
        // does; removing its length would cut the wrong byte, so trimming stops.
        if (start + length != text.size() || !is_white_space(cp))
            break;
        text.remove_suffix(length);
    }
    return text;
}

} // namespace brindlet::gmail::unicode
