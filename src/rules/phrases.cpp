/*
 * Sorts the phrases by their first two bytes when the search is built, then slides over the text
 * and compares only the phrases that can begin at each position. The bit set turns most positions
 * away before the map is touched.
 */
#include "rules/phrases.h"

#include <algorithm>

namespace brindlet::rules {

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [text](std::string_view word) {
        return text.find(word) != std::string_view::npos;
    });
}

PhraseSearch::PhraseSearch(std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases) {
        if (phrase.size() < 2) {
            // Such a phrase has no pair to be filed under. An empty one also lands here and is
            // found in every text.
            short_.push_back(phrase);
            continue;
        }
        starts_.set(pair_of(phrase[0], phrase[1]));
        by_start_[pair_of(phrase[0], phrase[1])].push_back(phrase);
    }
}

std::size_t PhraseSearch::pair_of(char first, char second) {
    // "ab" gives 0x61 << 8 | 0x62 = 0x6162. Without the unsigned casts a negative char would give
    // an index beyond the 65536 bits.
    return static_cast<std::size_t>(static_cast<unsigned char>(first)) << 8 |
           static_cast<unsigned char>(second);
}

bool PhraseSearch::found_in(std::string_view text) const {
    if (contains_any(text, short_))
        return true;
    // Written as i + 1 < size because size - 1 would wrap around for an empty text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const std::size_t pair = pair_of(text[i], text[i + 1]);
        if (!starts_.test(pair))
            continue;
        const std::string_view rest = text.substr(i);
        const auto& phrases = by_start_.find(pair)->second; // there: its bit is set
        if (std::any_of(phrases.begin(), phrases.end(),
                        [rest](std::string_view phrase) { return rest.starts_with(phrase); }))
            return true;
    }
    return false;
}

} // namespace brindlet::rules
