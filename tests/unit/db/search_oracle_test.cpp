// Search pages of several words, read as the rarest word's hits with the other words tested per
// message, against the literal statement's full-text match, on a mailbox of the edge cases.
#include "db/thread_list.h"
#include "db/word_prefixes.h"
#include "unit/db/fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace brindlet::db::test {
namespace {

using Rows = std::vector<records::ThreadRow>;

// "žąsys" is in most messages, "kvorumas" in few; both in various columns, cases and forms.
void fill_search_mailbox(StoreTest& s) {
    std::vector<Msg> messages = {
        // Two hits of one thread, tied on date with a hit of another thread.
        {"a1", "ta", "INBOX", 5000, "Žąsys", "x@ex.com", "me@ex.com", "", "kvorumas susirinko"},
        {"a2", "ta", "INBOX,UNREAD", 5000, "Re: Žąsys", "y@ex.com", "me@ex.com", "",
         "be kvorumo žąsys"},
        {"b1", "tb", "INBOX,STARRED", 5000, "ZASYS", "x@ex.com", "me@ex.com", "", "KVORUMAS"},
        // The words in other columns: the sender and the recipient.
        {"c1", "tc", "INBOX,Label_3", 4000, "laiškas", "Kvorumas <k@ex.com>", "zasyte@ex.com", "",
         "nieko"},
        // One word only.
        {"d1", "td", "INBOX", 4500, "kvorumas", "x@ex.com", "me@ex.com", "", "tik vienas"},
        // Both words inside one token: only the first is a prefix of it.
        {"e1", "te", "INBOX", 4600, "kvorumaszasys", "x@ex.com", "me@ex.com", "", "nieko"},
        // Trashed, and one deleted below.
        {"f1", "tf", "TRASH", 4700, "žąsys", "x@ex.com", "me@ex.com", "", "kvorumas"},
        {"g1", "tg", "INBOX", 4800, "žąsys", "x@ex.com", "me@ex.com", "", "kvorumas"},
        // A thread whose newest message lacks the rare word: its row is its newest hit's.
        {"h1", "th", "INBOX", 3000, "žąsų kvorumas", "x@ex.com", "me@ex.com", "", "žąsys"},
        {"h2", "th", "INBOX", 3900, "žąsys", "x@ex.com", "me@ex.com", "", "be žodžio"},
    };
    for (int i = 0; i < 60; ++i)
        messages.push_back({fmt::format("z{}", i), fmt::format("tz{}", i % 20),
                            i % 3 ? "INBOX" : "INBOX,UNREAD", 1000 + 50 * i, "žąsys", "x@ex.com",
                            "me@ex.com", "", i % 7 ? "žąsys lekia" : "žąsys ir kvorumas"});
    s.add(messages);
    s.sql("DELETE FROM messages WHERE id = 'g1'");
}

TEST(SearchOracle, RarestWordPagesMatchTheLiteralMatch) {
    StoreTest s;
    fill_search_mailbox(s);
    const char* folders[] = {"", "inbox", "unread", "starred", "trash", "all", "label:Label_3"};
    const char* searches[] = {"kvorumas žąsys", "ŽĄS kvor",      "zas kvorumas",
                              "kvor zasyt",     "žąsys kvorumo", "žąsys kvorumas susirinko",
                              "kvorumas"};
    int compared = 0;
    for (const char* folder : folders)
        for (const char* search : searches) {
            auto all = list_threads_literal(s.db(), folder, search, 1000, std::nullopt);
            ASSERT_TRUE(all.ok()) << all.error();
            for (std::int64_t limit : {100, 2})
                for (auto before :
                     {std::optional<std::int64_t>{}, std::optional<std::int64_t>{4600},
                      std::optional<std::int64_t>{3000}}) {
                    SCOPED_TRACE(fmt::format("folder '{}' search '{}' limit {} before {}", folder,
                                             search, limit, before.value_or(-1)));
                    auto literal = list_threads_literal(s.db(), folder, search, limit, before);
                    auto page = list_threads(s.db(), folder, search, limit, before);
                    ASSERT_TRUE(literal.ok() && page.ok());
                    ASSERT_EQ(page->size(), literal->size());
                    for (std::size_t i = 0; i < page->size(); ++i) {
                        // Threads tied on the last date may fill the last places in any order.
                        const auto& row = (*page)[i];
                        EXPECT_EQ(row.internal_date, (*literal)[i].internal_date) << "row " << i;
                        EXPECT_NE(std::find(all->begin(), all->end(), row), all->end())
                            << "row " << i << " thread " << row.thread_id;
                    }
                    ++compared;
                }
        }
    EXPECT_EQ(compared, 7 * 7 * 2 * 3);
}

TEST(SearchOracle, WordPrefixesAreTheIndexTokens) {
    auto prefixes = word_prefixes("ŽĄS, kvor-7 x");
    ASSERT_TRUE(prefixes);
    EXPECT_EQ(*prefixes, (std::vector<std::string>{"zas", "kvor"}));
    IndexedTexts texts{"Žąsytė", "", "", "kvorumas"};
    EXPECT_EQ(holds_prefixes(texts, *prefixes), true);
    EXPECT_EQ(holds_prefixes({"Žąsytė", "", "", "kvo rumas"}, *prefixes), false);
    EXPECT_EQ(holds_prefixes({"xzas", "", "", "kvorumas"}, *prefixes), false);
    // Each prefix on its own, found in any text, a later token or the same one as another's.
    using Found = std::optional<std::vector<bool>>;
    EXPECT_EQ(prefixes_found({"", "x kvorumas", "", ""}, *prefixes), (Found{{false, true}}));
    EXPECT_EQ(prefixes_found({"x", "", "", "y zasis"}, *prefixes), (Found{{true, false}}));
    EXPECT_EQ(prefixes_found({"kvorumas", "", "", "zas"}, {"kvor", "kvo", "zas"}),
              (Found{{true, true, true}}));
}

} // namespace
} // namespace brindlet::db::test
