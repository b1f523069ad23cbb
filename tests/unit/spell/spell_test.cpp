// The spell checker over the built-in dictionaries: the word rules, the .dic cleaning, the
// chosen languages and concurrent use of one dictionary.
#include "spell/spell.h"
#include "state/app_state.h"
#include "support/test_folder.h"
#include "util/http.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace brindlet::spell {
namespace {

using ::testing::ElementsAre;

// GoogleTest builds a new fixture for each test, so files written by one test are not in another's
// folder.
class SpellTest : public ::testing::Test {
protected:
    testing::TestFolder dir{testing::FolderEnv::pointed};
};

TEST(SpellWords, SkipRules) {
    struct Case {
        std::string word;
        bool skipped;
    };
    // Skipped are words of one letter, words with a digit, words without letters, and all-capital
    // words of up to six letters. Length is counted in letters, not bytes: "ą" takes two bytes but
    // is one letter. "ABCDEFG" has seven letters, so it is checked.
    const std::vector<Case> cases{
        {"a", true},      {"ą", true},        {"ab1", true},      {"NATO", true},
        {"ABCDEF", true}, {"ABCDEFG", false}, {"Ąžuolas", false}, {"ĄŽ", true},
        {"ąž", false},    {"--", true},       {"x-1", true},      {"Ab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skip_word(c.word), c.skipped) << c.word;
}

TEST(SpellWords, CleanDicLines) {
    // The byte order mark and the words after the count are dropped, leaving "3". A first line
    // without a count is left as it is.
    EXPECT_EQ(cleaned_dic_text("SET UTF-8\n", "\xEF\xBB\xBF 3 words here\na\nb\nc"), "3\na\nb\nc");
    EXPECT_EQ(cleaned_dic_text("", "no count\nx"), "no count\nx");
    // With FLAG num, a line whose flags are not numbers is removed. The count stays 3 although two
    // words remain.
    EXPECT_EQ(cleaned_dic_text("SET UTF-8\r\nFLAG num\r\n", "3\r\nok/1,2\nbad/A\nplain\n"),
              "3\nok/1,2\nplain\n");
    EXPECT_TRUE(is_pair({"FLAG", "num"}, "FLAG", "num"));
    EXPECT_FALSE(is_pair({"FLAG", "num", "x"}, "FLAG", "num"));
    EXPECT_FALSE(clean_dic_lines("SET ISO8859-2\n", "1\n\xB1"));
}

TEST_F(SpellTest, BuiltInLanguagesCheckAndSuggest) {
    // Bad words keep their order and repeats. "a-namas" and "x-ray" pass with their hyphens, and
    // "ABC" is skipped as capitals.
    auto result =
        spell_check_words({"ąžuolas", "namas", "šiandien", "mokykla", "a-namas", "the", "house",
                           "don\u2019t", "x-ray", "qwzxv", "qwzxv", "ABC", "doesnt\u2019x"});
    EXPECT_THAT(result.bad, ElementsAre("qwzxv", "qwzxv", "doesnt\u2019x"));
    EXPECT_EQ(result.lang, "lt") << "five Lithuanian hits against four English ones";
    // Ties go to the later language.
    EXPECT_EQ(spell_check_words({"namas", "house"}).lang, "en");
    // No language recognised a word, so none is named.
    EXPECT_EQ(spell_check_words({"qwzxv"}).lang, "");
    auto suggestions = spell_suggestions("hause", "en");
    EXPECT_FALSE(suggestions.empty());
    EXPECT_LE(suggestions.size(), 6u);
    // unique only finds neighbours that are equal, so the copy is sorted first.
    std::vector<std::string> sorted = suggestions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Even a loaded dictionary answers no for a word this long.
    EXPECT_FALSE(load_dictionary("lt")->check(std::string(361, 'a')));
}

// A choice takes effect at the next check: a later choice replaces one never used, a language
// whose files do not load is passed over then, and an empty choice brings back lt and en.
TEST_F(SpellTest, ChosenLanguagesApplyAtTheNextCheck) {
    const auto folder = dir.path() / "dict";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "fr.aff") << "SET UTF-8\n";
    // The byte FF cannot occur in UTF-8, so this dictionary fails to load. The temporary streams
    // close at the end of their statements, so both files are complete before they are read.
    std::ofstream(folder / "fr.dic") << "1\n\xFF\n";
    state::dictionary_dir_slot().set(folder);
    const http::Client client;
    const std::string unused_base = "http://127.0.0.1:9";

    // Replaced before any check runs. "namas" being bad below shows that lt did not stay in use.
    spell_set_langs(client, unused_base, {"lt"});
    spell_set_langs(client, unused_base, {"fr", "en"});
    auto result = spell_check_words({"namas", "house"});
    EXPECT_THAT(result.bad, ElementsAre("namas"));
    EXPECT_EQ(result.lang, "en");
    // fr did not load, yet asking for it still yields suggestions from the English dictionary.
    EXPECT_THAT(spell_suggestions("hause", "fr"), ::testing::Contains("house"));

    spell_set_langs(client, unused_base, {"lt"});
    EXPECT_THAT(spell_check_words({"namas", "house"}).bad, ElementsAre("house"));

    spell_set_langs(client, unused_base, {});
    result = spell_check_words({"namas", "house"});
    // Both words are known again, one in each language, and the tie goes to en.
    EXPECT_TRUE(result.bad.empty());
    EXPECT_EQ(result.lang, "en");
}

// Eight threads checking and suggesting on one dictionary.
TEST_F(SpellTest, OneDictionaryUnderManyThreads) {
    // Loaded once and shared, so all threads use the same object.
    DictionaryPtr en = load_dictionary("en");
    ASSERT_TRUE(en);
    std::vector<std::thread> threads;
    // Threads only count failures; the comparison waits until all have been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!en->check("house") || en->check("hxouse"))
                    ++wrong;
                // Suggestions are asked for on four of the 200 rounds in each thread, at 0, 50,
                // 100 and 150, mixed in with the checks.
                if (i % 50 == 0 && en->suggest("hause").empty())
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace brindlet::spell
