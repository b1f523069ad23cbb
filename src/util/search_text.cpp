/*
 * Finds words in a text regardless of case and diacritics, and cuts a readable excerpt around the
 * earliest match. Text and words are decoded to code points and folded one to one, so a position
 * found in the folded copy is also a position in the unfolded characters. The excerpt is then cut
 * from those unfolded characters, which keeps the original spelling. No state is kept between
 * calls, and is_search_word stands apart as a filter for candidate words.
 */
#include "util/search_text.h"

#include "util/text.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace brindlet::text {

namespace {

constexpr std::size_t kBefore = 50;
constexpr std::size_t kAfter = 130;

// Each entry has at least four characters, since is_search_word drops shorter words before looking
// here.
constexpr std::array<std::string_view, 16> kNotSearchWords = {
    "apie",  "buvo", "kada", "kaip",  "kiek", "kodėl", "kokia", "kokią",
    "kokie", "koks", "kuri", "kuris", "mano", "mums",  "sakė",  "sutarėm"};

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        out.push_back(decode_at(text, i, length));
        i += length;
    }
    return out;
}

// The first code point of the full lower-case mapping, in the root locale.
char32_t first_of_lower(char32_t c) {
    UChar source[2];
    std::int32_t source_length = 0;
    UBool error = false;
    U16_APPEND(source, source_length, 2, static_cast<UChar32>(c), error);
    if (error)
        return c;
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status) || length <= 0)
        return c;
    UChar32 first = 0;
    std::int32_t at = 0;
    U16_NEXT(lowered, at, length, first);
    return static_cast<char32_t>(first);
}

// Must keep the length: search_excerpts_for uses positions in this result as indexes into the
// unfolded characters.
std::u32string folded(const std::u32string& chars) {
    std::u32string out(chars.size(), U'\0');
    std::transform(chars.begin(), chars.end(), out.begin(), fold_search_char);
    return out;
}

// Smallest position of any folded word in the folded text.
std::optional<std::size_t> first_hit(const std::u32string& text,
                                     const std::vector<std::string>& words) {
    std::optional<std::size_t> hit;
    for (const auto& word : words) {
        const std::u32string needle = folded(decode(word));
        // An empty needle would match at position 0 and turn every text into a hit.
        if (needle.empty() || needle.size() > text.size())
            continue;
        // This is a plain substring match, so "nam" also hits inside "namas".
        auto at = text.find(needle);
        if (at != std::u32string::npos && (!hit || at < *hit))
            hit = at;
    }
    return hit;
}

// The characters joined at white-space runs with single spaces, trimmed.
std::string collapsed(const std::u32string& chars, std::size_t start, std::size_t end) {
    std::string out;
    bool pending_space = false;
    for (std::size_t i = start; i < end; ++i) {
        if (chars[i] == U' ') {
            // A run is held back until the next non-space character, so leading and trailing
            // spaces never reach the result.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space)
            out += ' ';
        pending_space = false;
        utf8::append(out, chars[i]);
    }
    return out;
}

} // namespace

bool is_search_word(std::string_view word) {
    if (scalar_length(word) < 4)
        return false;
    return std::find(kNotSearchWords.begin(), kNotSearchWords.end(), word) == kNotSearchWords.end();
}

char32_t fold_search_char(char32_t c) {
    switch (const char32_t lower = first_of_lower(c)) {
    case U'ą':
        return U'a';
    case U'č':
        return U'c';
    case U'ė':
    case U'ę':
        return U'e';
    case U'į':
    case U'y':
        return U'i';
    case U'š':
        return U's';
    case U'ū':
    case U'ų':
        return U'u';
    case U'ž':
        return U'z';
    default:
        return lower;
    }
}

std::u32string excerpt_chars(std::string_view text) {
    std::u32string chars = decode(text);
    // The excerpt code tests only for U' ', so other white space has to become one here.
    std::replace_if(chars.begin(), chars.end(), is_white_space, U' ');
    return chars;
}

std::optional<std::string> search_excerpts_for(std::string_view text,
                                               const std::vector<std::string>& words) {
    const std::u32string chars = excerpt_chars(text);
    const std::size_t n = chars.size();
    const auto hit = first_hit(folded(chars), words);
    if (!hit)
        return std::nullopt;
    const std::size_t p = *hit;

    std::size_t start = 0;
    if (p > kBefore) {
        start = p - kBefore;
        // With p = 200 the scan runs from 150; a space at 157 moves the start to 158. Without a
        // space the cut stays at 150, inside a word.
        for (std::size_t i = p - kBefore; i < p; ++i) {
            if (chars[i] == U' ') {
                start = i + 1;
                break;
            }
        }
    }
    std::size_t end = std::min(n, p + kAfter);
    if (p + kAfter < n) {
        // With p = 200 and a long text, end is 330 and the scan goes backwards, so a space at 325
        // makes it 325. Without one the cut stays at 330.
        for (std::size_t i = end; i-- > p;) {
            if (chars[i] == U' ') {
                end = i;
                break;
            }
        }
    }
    std::string out = start > 0 ? "… " : "";
    out += collapsed(chars, start, end);
    if (end < n)
        out += " …";
    return out;
}

} // namespace brindlet::text
