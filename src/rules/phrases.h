// Whether a text holds any of a fixed list of phrases, the unsubscribe test of every new
// message's body: one pass over the text instead of one per phrase.
#pragma once

#include <bitset>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brindlet::rules {

// Any word a substring of the text: the search PhraseSearch answers as.
bool contains_any(std::string_view text, std::span<const std::string_view> words);

class PhraseSearch {
public:
    // The phrases are viewed, not copied.
    explicit PhraseSearch(std::span<const std::string_view> phrases);
    bool found_in(std::string_view text) const;

private:
    static std::size_t pair_of(char first, char second);
    // The phrases of two bytes or more by their first two bytes, with a bit set for each pair
    // that begins one; the shorter ones are searched for one by one.
    std::bitset<65536> starts_;
    std::unordered_map<std::size_t, std::vector<std::string_view>> by_start_;
    std::vector<std::string_view> short_;
};

} // namespace brindlet::rules
