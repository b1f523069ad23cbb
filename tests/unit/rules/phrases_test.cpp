// The one-pass phrase search against a search for each phrase.
#include "rules/phrases.h"
#include "rules/tables.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brindlet::rules {
namespace {

// contains_any is the reference, so no expected answers are written out and the test stays valid
// when the phrase table changes.
TEST(PhraseSearch, FindsWhatASearchForEachPhraseFinds) {
    const PhraseSearch unsubscribe(unsubscribe_phrases());
    // Whole phrases, ones cut short, other letter case, and text before and after a phrase.
    const std::string texts[] = {"",
                                 "u",
                                 "unsubscrib",
                                 "unsubscribe",
                                 "…to unsubscribe, click",
                                 "xxUNSUBSCRIBExx",
                                 "norėdami atsisakyti naujienlaiškio spauskite",
                                 "atsisakyti naujienlaišk",
                                 "se désabonner",
                                 "se d\xC3\xA9",
                                 "loob",
                                 "loobu",
                                 "wypis z",
                                 "dddarse de baja"};
    for (const auto& text : texts)
        EXPECT_EQ(unsubscribe.found_in(text), contains_any(text, unsubscribe_phrases())) << text;

    // Short phrases, an empty one, and a shared beginning.
    constexpr std::array<std::string_view, 4> odd{"ab", "abc", "z", "\xC5"};
    // The phrase "\xC5" is just the first byte of a two-byte character, so the search must work on
    // bytes.
    const PhraseSearch search(odd);
    constexpr std::array<std::string_view, 1> empty{""};
    // Tested apart from odd, because an empty phrase is found in every text and would hide all
    // other differences.
    EXPECT_TRUE(PhraseSearch(empty).found_in(""));
    // Texts cut from the phrases and random bytes, so that beginnings match often.
    std::mt19937 random(7);
    const std::string pieces[] = {
        "a",     "b",      "c",   "z",  "ab",          "\xC5",         "\xBD",
        "unsub", "scribe", "loo", "bu", "atsisakyti ", "prenumeratos", " "};
    // Each round joins 0 to 7 pieces, so "loo" and "bu" can meet as "loobu". The fixed seed
    // repeats a failing text on the next run.
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (auto n = random() % 8; n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        EXPECT_EQ(unsubscribe.found_in(text), contains_any(text, unsubscribe_phrases())) << text;
        EXPECT_EQ(search.found_in(text), contains_any(text, odd)) << text;
    }
}

} // namespace
} // namespace brindlet::rules
