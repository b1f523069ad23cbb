#include "util/text.h"

#include "util/utf8.h"

#include <algorithm>
#include <cstdint>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

namespace brindlet::text {

namespace {

// The code point at s[i], advancing i past it; U+FFFD for an invalid sequence.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    utf8::Step st = utf8::step(s, i);
    auto b = [&](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
    };
    char32_t c = 0xFFFD;
    if (st.valid) {
        switch (st.length) {
        case 1:
            c = b(0);
            break;
        case 2:
            c = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
            break;
        case 3:
            c = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
            break;
        default:
            c = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                (b(3) & 0x3F);
        }
    }
    i += st.length;
    return c;
}

using Mapper = std::int32_t (*)(const char*, std::uint32_t, const char*, std::int32_t, char*,
                                std::int32_t, icu::Edits*, UErrorCode&);

std::string map_case(std::string_view s, Mapper mapper) {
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
    if (U_FAILURE(err))
        return std::string(s);
    out.resize(static_cast<std::size_t>(need));
    return out;
}

} // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (!u_isUWhiteSpace(static_cast<UChar32>(next_code_point(s, i)))) {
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

} // namespace brindlet::text
