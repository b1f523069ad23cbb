// Byte-level UTF-8 stepping shared by the JSON tokenizer (which refuses bad
// sequences) and the JSON writer (which replaces them with U+FFFD).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace brindlet::utf8 {

struct Step {
    std::size_t length; // bytes of the sequence, or of the maximal invalid subpart
    bool valid;
};

// The sequence that starts at s[i] (i < s.size()). An invalid one reports the
// longest prefix that could have begun a valid sequence (at least one byte), so
// each such run becomes one replacement character.
inline Step step(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) {
        return static_cast<unsigned char>(s[k]);
    };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {1, true};
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return {k, false};
        unsigned char b = byte(i + k);
        if (b < lo || b > hi)
            return {k, false};
        lo = 0x80;
        hi = 0xBF;
    }
    return {need + 1, true};
}

// The first index at or after i where an 8-byte block holds a non-ASCII byte (or where fewer
// than 8 bytes remain): mail bodies are mostly ASCII, and stepping them byte by byte was the cost.
inline std::size_t skip_ascii(std::string_view s, std::size_t i) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    for (std::uint64_t block = 0; i + sizeof block <= s.size(); i += sizeof block) {
        std::memcpy(&block, s.data() + i, sizeof block);
        if ((block & kHighBits) != 0)
            break;
    }
    return i;
}

// True when the whole text is valid UTF-8.
inline bool is_valid(std::string_view s) {
    for (std::size_t i = skip_ascii(s, 0); i < s.size(); i = skip_ascii(s, i)) {
        Step st = step(s, i);
        if (!st.valid)
            return false;
        i += st.length;
    }
    return true;
}

// Appends one code point (at most U+10FFFF) in UTF-8.
inline void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text with each invalid run replaced by one U+FFFD.
inline std::string replace_invalid(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        Step st = step(s, i);
        out += st.valid ? s.substr(i, st.length) : std::string_view("\xEF\xBF\xBD");
        i += st.length;
    }
    return out;
}

// The first n scalar values of s (an invalid run counts as one); never cuts inside a sequence.
inline std::string_view first_scalars(std::string_view s, std::size_t n) {
    std::size_t end = 0;
    for (; end < s.size() && n > 0; --n)
        end += step(s, end).length;
    return s.substr(0, end);
}

} // namespace brindlet::utf8
