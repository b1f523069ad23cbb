/*
 * Pins matching rules for addresses, patterns, labels, search words and calendar parameters, plus
 * the Unicode text helpers. Tables pair an input with its result and print that input on failure.
 */
#include "db/ask.h"
#include "records/match.h"
#include "util/text.h"

#include <gtest/gtest.h>

namespace brindlet::records {
namespace {

Account account(std::string email) {
    Account a;
    a.email = std::move(email);
    return a;
}

// The stored address is lowercased but the searched one is not, so callers must pass it
// lowercased. A lone @ matches neither the empty address nor one containing it.
TEST(Match, AnyAddressMatches) {
    std::vector<Account> accounts{account("Ona@Example.LT"), account(""), account("İ@x.lt")};
    EXPECT_TRUE(any_address_matches(accounts, "ona@example.lt"));
    EXPECT_FALSE(any_address_matches(accounts, "Ona@Example.LT"));
    EXPECT_FALSE(any_address_matches(accounts, "@"));
    EXPECT_TRUE(any_address_matches(accounts, text::to_lower("İ@X.LT")));
    EXPECT_FALSE(any_address_matches({}, "ona@example.lt"));
}

// Case-sensitive substring search. An empty pattern is found even in empty text, but an empty list
// finds nothing.
TEST(Match, AnyPatternMatches) {
    std::vector<std::string> separators{"---------- Persiųstas laiškas ----------", "From: Ona"};
    EXPECT_TRUE(any_pattern_matches("x\n---------- Persiųstas laiškas ----------\n", separators));
    EXPECT_FALSE(any_pattern_matches("from: ona", separators));
    EXPECT_TRUE(any_pattern_matches("", {""}));
    EXPECT_FALSE(any_pattern_matches("anything", {}));
}

// Labels are split on commas and compared whole, keeping case and spaces: the second label of
// "INBOX, TRASH" starts with a space, so it does not count as trash.
TEST(Match, OutsideSpamDraftTrash) {
    for (const auto& [labels, outside] :
         std::vector<std::pair<std::string, bool>>{{"INBOX,SPAM", false},
                                                   {"DRAFT", false},
                                                   {"A,TRASH,B", false},
                                                   {"spam", true},
                                                   {"SPAMMY", true},
                                                   {"INBOX, TRASH", true},
                                                   {"", true},
                                                   {",", true}})
        EXPECT_EQ(outside_spam_draft_trash(labels), outside) << labels;
}

// The full-text term is built once, by the mail store's search.
TEST(Match, FtsMatchTerm) {
    // Fewer than two characters give no term, and ž counts as one despite its two bytes. Quotes,
    // brackets and colons are dropped; a trailing star moves outside the closing quote.
    for (const auto& [word, term] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {"a", std::nullopt},
             {"a.*", std::nullopt},
             {"  ab  ", "\"ab\""},
             {"ab*", "\"ab\"*"},
             {"\"k(a):i\"", "\"kai\""},
             {"e-mail", "\"e-mail\""},
             {"ona@example.lt", "\"ona@example.lt\""},
             {"šiaurė", "\"šiaurė\""},
             {"ž", std::nullopt},
             {"Ⅻ2", "\"Ⅻ2\""}})
        EXPECT_EQ(db::ask_fts_term(word), term) << word;
}

// Splits at the first equals sign, so later ones stay in the value. Quotes are stripped from the
// ends only, and the key is uppercased in full: straße becomes STRASSE.
TEST(Match, SplitIcsParameter) {
    using P = std::optional<std::pair<std::string, std::string>>;
    for (const auto& [parameter, pair] : std::vector<std::pair<std::string, P>>{
             {"cn=Ona", P{{"CN", "Ona"}}},
             {" PARTSTAT = \"ACCEPTED\" ", P{{"PARTSTAT", "ACCEPTED"}}},
             {"X=\"\"a\"b\"\"", P{{"X", "a\"b"}}},
             {"DIR=ldap://x?y=z", P{{"DIR", "ldap://x?y=z"}}},
             {"straße=1", P{{"STRASSE", "1"}}},
             {"RSVP", std::nullopt}})
        EXPECT_EQ(split_ics_parameter(parameter), pair) << parameter;
}

TEST(Text, CaseMappingTrimAndClasses) {
    // Lowercasing can lengthen text: İ is two bytes, its result i plus U+0307 is three.
    EXPECT_EQ(text::to_lower("İ"), "i\xCC\x87");
    EXPECT_EQ(text::to_upper("ß"), "SS");
    EXPECT_EQ(text::to_upper("ąčęėįšųūž"), "ĄČĘĖĮŠŲŪŽ");
    EXPECT_EQ(text::to_lower("ĄČĘĖĮŠŲŪŽ"), "ąčęėįšųūž");
    EXPECT_EQ(text::trim("\u00A0\u2003 x y\t\n\u3000"), "x y");
    EXPECT_EQ(text::trim(" \u200B"), "\u200B"); // not White_Space
    EXPECT_EQ(text::trim("  "), "");
    EXPECT_EQ(text::scalar_length("ąb😀"), 3u);
    // Numeric characters beyond decimal digits count too, such as Ⅻ and ½.
    for (char32_t c : {U'a', U'ž', U'5', U'Ⅻ', U'½', U'٣'})
        EXPECT_TRUE(text::is_letter_or_digit(c)) << static_cast<std::uint32_t>(c);
    for (char32_t c : {U'-', U'*', U' ', U'"', U'€'})
        EXPECT_FALSE(text::is_letter_or_digit(c)) << static_cast<std::uint32_t>(c);
}

} // namespace
} // namespace brindlet::records
