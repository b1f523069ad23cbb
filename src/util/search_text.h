// How search words are picked from a question and found again in mail text: a fold that
// ignores case and the Lithuanian diacritics, and the short excerpt around the first hit.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::text {

// At least four characters and not one of the question and function words; the word is
// already lower-cased and compared byte for byte.
bool is_search_word(std::string_view word);

// The first character of the full lower case, then the Lithuanian letters to plain ones
// (y to i as well).
char32_t fold_search_char(char32_t c);

// The text's characters with every white-space character replaced by a space.
std::u32string excerpt_chars(std::string_view text);

// "… hit …" around the first occurrence of any word: at most 50 characters before it and
// 130 from it, cut at spaces. Nothing when no word occurs.
std::optional<std::string> search_excerpts_for(std::string_view text,
                                               const std::vector<std::string>& words);

} // namespace brindlet::text
