#include "util/search_text.h"

#include <gtest/gtest.h>

namespace brindlet::text {
namespace {

TEST(SearchText, IsSearchWord) {
    struct Case {
        const char* word;
        bool expected;
    } cases[] = {{"kaip", false},  {"kai", false}, {"sąskaita", true}, {"kodel", true},
                 {"kodėl", false}, {"mūsų", true}, {"sutarėm", false}, {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_search_word(c.word), c.expected) << c.word;
}

TEST(SearchText, FoldIgnoresCaseAndLithuanianMarks) {
    struct Case {
        char32_t from, to;
    } cases[] = {{U'Ž', U'z'}, {U'ž', U'z'}, {U'Y', U'i'}, {U'Į', U'i'}, {U'Ė', U'e'},
                 {U'ę', U'e'}, {U'Ų', U'u'}, {U'Š', U's'}, {U'Č', U'c'}, {U'Ą', U'a'},
                 {U'İ', U'i'}, {U'1', U'1'}, {U'ö', U'ö'}};
    for (const auto& c : cases)
        EXPECT_EQ(fold_search_char(c.from), c.to) << static_cast<std::uint32_t>(c.from);
}

TEST(SearchText, ExcerptCharsMakeEveryWhiteSpaceOneSpace) {
    EXPECT_EQ(excerpt_chars("a\tb\r\nc\u00a0d"), U"a b  c d");
}

std::string spaced(std::size_t words, const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < words; ++i)
        out += (i ? " " : "") + word;
    return out;
}

TEST(SearchText, Excerpts) {
    using Words = std::vector<std::string>;
    // 1000 characters without spaces, hit at 300.
    std::string solid(1000, 'x');
    solid.replace(300, 3, "hit");
    // "aaaa " words: spaces at 4, 9, 14, ...; hit word at 300.
    std::string words = spaced(200, "aaaa");
    words.replace(300, 4, "HITS");
    struct Case {
        std::string text;
        Words terms;
        std::optional<std::string> expected;
    } cases[] = {
        {"Short text with a hit.", {"hit"}, "Short text with a hit."},
        {"A \t tab\n\nand  lines hit", {"hit"}, "A tab and lines hit"},
        {"Žinių šaltinis", {"ziniu"}, "Žinių šaltinis"},
        {"kelyas", {"kelias"}, "kelyas"},
        {"azuolas", {"ąžuolas"}, "azuolas"},
        {"VILNIUS", {"Vilnius"}, "VILNIUS"},
        {"short", {"", "much longer than text"}, std::nullopt},
        {"nothing here", {"absent"}, std::nullopt},
        {"de sąskaita", {"", "sąskaita"}, "de sąskaita"},
        {solid, {"hit"}, "… " + solid.substr(250, 180) + " …"},
        // The first space among 250..299 is at 254; the last among 300..429 at 429.
        {words, {"hits"}, "… " + words.substr(255, 429 - 255) + " …"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_excerpts_for(c.text, c.terms), c.expected) << c.text.substr(0, 40);
}

TEST(SearchText, EarliestHitOfAllWordsWinsAndTheTailHasNoMarker) {
    std::string text = std::string(40, 'a') + "first" + std::string(35, 'b') + "second";
    auto excerpt = search_excerpts_for(text, {"second", "first"});
    ASSERT_TRUE(excerpt);
    EXPECT_EQ(*excerpt, text); // hit at 40: from the start, and the end within 130
    // A tab counts as one character of the window before the hit.
    std::string tabbed = std::string(60, 'c') + "\t" + "hit" + std::string(200, 'd');
    auto cut = search_excerpts_for(tabbed, {"hit"});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->substr(0, 7), "… hit");
}

} // namespace
} // namespace brindlet::text
