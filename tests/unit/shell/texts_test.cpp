/*
 * Checks the notification texts in three steps: the shape of the whole table, a few exact strings,
 * and the two lookups over it. notification_texts takes a language code from its caller, while
 * localize reads the code from the ui_lang setting in the main database. Rows and translations are
 * also reached by position here, so their order in the table matters.
 */
#include "db/settings.h"
#include "shell/localize.h"
#include "shell/notification_table.h"
#include "state/app_state.h"
#include "support/test_folder.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace brindlet::shell {
namespace {

// Returns a set, so a translation may reorder or repeat placeholders and still match its key: "In
// {0} min: {1}" gives "{0}" and "{1}". A brace that is not closed adds nothing, and the scan goes
// on one character after it.
std::set<std::string> placeholders(std::string_view text) {
    std::set<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string_view::npos;
         at = text.find('{', at + 1)) {
        auto close = text.find('}', at);
        if (close != std::string_view::npos)
            found.emplace(text.substr(at, close - at + 1));
    }
    return found;
}

TEST(Texts, EveryRowHasThirteenTranslationsWithTheKeysPlaceholders) {
    std::set<std::string_view> keys;
    for (const auto& row : text_rows()) {
        // insert reports false in second for a key already present, so a duplicated row fails here
        // by name.
        EXPECT_TRUE(keys.insert(row.english).second) << row.english;
        for (auto translation : row.translations) {
            EXPECT_FALSE(translation.empty()) << row.english;
            EXPECT_EQ(placeholders(translation), placeholders(row.english)) << translation;
        }
    }
    EXPECT_EQ(keys.size(), 37u);
}

TEST(Texts, SpotBytes) {
    EXPECT_EQ(notification_texts("fr", "Snoozed email is back"), "L'e-mail reporté est de retour");
    EXPECT_EQ(notification_texts("fr", "Enter an event title"),
              "Saisissez un titre pour l\u2019\u00e9v\u00e9nement");
    const auto& row29 = text_rows()[28];
    const std::string site = BRINDLET_TEST_SITE_URL;
    if (site.empty()) {
        // No site named: the sentence ends before the advice to install from one.
        EXPECT_TRUE(row29.english.ends_with("Try again in a few minutes.")) << row29.english;
        EXPECT_TRUE(row29.translations[5].ends_with("Proovi mõne minuti pärast."));
        for (auto text : row29.translations)
            EXPECT_EQ(text.find(" – "), std::string_view::npos) << text;
        return;
    }
    EXPECT_TRUE(row29.translations[5].ends_with(site + " lehelt"));
    EXPECT_TRUE(row29.english.ends_with(site));
    EXPECT_TRUE(row29.translations[0].ends_with(site));
}

TEST(Texts, LookupAndPlaceholders) {
    // An unknown language, an unknown key or a code in another case falls back to the English key,
    // with its arguments still filled in. Keys match exactly, so "Open " finds nothing. A
    // placeholder without an argument stays. Arguments go in one after another over the whole
    // text: "a{1}" for {0} gives "a{1} and {1}", then "b" gives "ab and b".
    struct Case {
        std::string lang, english;
        TextArgs args;
        std::string expected;
    } cases[] = {
        {"de", "{0} new emails", {"3"}, "3 neue E-Mails"},
        {"pl", "{0} new emails", {"3"}, "Nowe wiadomości: 3"},
        {"nb", "Open", {}, "Åpne"},
        {"no", "Open", {}, "Open"},
        {"en", "Open", {}, "Open"},
        {"LT", "Open", {}, "Open"},
        {"fr", "Email sent", {}, "Email sent"},
        {"fr", "Open ", {}, "Open "},
        {"da", "In {0} min: {1}", {"5", "Stand-up"}, "Om 5 min.: Stand-up"},
        {"da", "In {0} min: {1}", {"5"}, "Om 5 min.: {1}"},
        {"xx", "{0} and {1}", {"a{1}", "b"}, "ab and b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notification_texts(c.lang, c.english, c.args), c.expected)
            << c.lang << " " << c.english;
}

TEST(Texts, LocalizeFollowsUiLang) {
    testing::TestFolder folder{testing::FolderEnv::pointed};
    auto db = db::open_db(folder.path() / "main.sqlite3");
    ASSERT_TRUE(db);
    state::AppState state;
    state.main_db = *db;
    // The order matters: all cases share one database, and the nullopt case needs ui_lang to be
    // unset, which holds only before the first write. "lt-LT" is not equal to "lt", so it gets the
    // English text.
    struct Case {
        std::optional<std::string> lang;
        std::string expected;
        bool not_lithuanian;
    } cases[] = {
        {std::nullopt, "Kodas: 42", false}, {"", "Kodas: 42", false}, {"lt", "Kodas: 42", false},
        {"lt-LT", "Code: 42", true},        {"en", "Code: 42", true}, {"fr", "Code : 42", true},
    };
    for (const auto& c : cases) {
        if (c.lang) {
            ASSERT_TRUE(db::db_set_setting(**db, "ui_lang", *c.lang));
        }
        EXPECT_EQ(localize(state, "Kodas: {0}", "Code: {0}", {"42"}), c.expected);
        EXPECT_EQ(ui_lang_not_lithuanian(state), c.not_lithuanian);
    }
}

} // namespace
} // namespace brindlet::shell
