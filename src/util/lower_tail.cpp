#include "util/lower_tail.h"

#include "util/text.h"
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace brindlet::text {

namespace {

// The last n code points as last_char_start steps back over them: every byte that is not a
// continuation byte starts one, and so does the first byte. Blocks of eight bytes holding fewer
// starts than are still wanted are passed whole; the first byte stays for the step loop.
std::string_view last_code_points(std::string_view s, std::size_t n) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t at = s.size();
    while (n > 0 && at > sizeof(std::uint64_t)) {
        std::uint64_t block = 0;
        std::memcpy(&block, s.data() + at - sizeof block, sizeof block);
        // 10xxxxxx: the high bit set and the next one clear; the product adds up the eight
        // flags in its top byte.
        const std::uint64_t flags = (block & ~(block << 1) & kHighBits) >> 7;
        const auto continuations = static_cast<std::size_t>((flags * 0x0101010101010101u) >> 56);
        const std::size_t starts = sizeof block - continuations;
        if (starts >= n)
            break;
        n -= starts;
        at -= sizeof block;
    }
    for (; n > 0 && at > 0; --n)
        at = last_char_start(s.substr(0, at));
    return s.substr(at);
}

bool is_ascii(std::string_view s) {
    for (std::size_t i = utf8::skip_ascii(s, 0); i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string to_lower_tail(std::string_view s, std::size_t n) {
    // Root-locale lower-casing looks at neighbours only for a capital sigma, never maps a code
    // point to none and copies an ill-formed sequence unchanged; the end begins at a byte that
    // no sequence before it can take in. So the end lowers alone to the end of the whole, and
    // the margin keeps the last n inside it.
    constexpr std::size_t kMargin = 16;
    const std::string_view end = last_code_points(s, n + kMargin);
    const bool alone = end.size() < s.size() && end.find("\u03a3") == std::string_view::npos;
    // ASCII lowers letter by letter to ASCII, one byte a code point.
    if (alone && is_ascii(end))
        return ascii_lower(end.substr(end.size() - n));
    return std::string(last_code_points(to_lower(alone ? end : s), n));
}

} // namespace brindlet::text
