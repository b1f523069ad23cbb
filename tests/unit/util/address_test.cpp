/*
 * Checks that an address list is split into entries and that a name and address are written in a
 * form the splitter reads back. The two sides must agree on quoting, or a comma in a name would
 * turn one entry into two.
 */
#include "util/address.h"

#include <gtest/gtest.h>

namespace brindlet::text {
namespace {

using List = std::vector<std::string>;

TEST(AddressList, SplitsOnlyBetweenEntries) {
    struct Case {
        const char* what;
        std::string list;
        List entries;
    };
    // Commas and semicolons separate only outside quotes, angle brackets and comments, and
    // comments may nest. A group loses its name and closing semicolon and leaves just its members,
    // so an empty group leaves nothing.
    const Case cases[] = {
        {"plain", "a@x.lt, b@y.lt", {"a@x.lt", "b@y.lt"}},
        {"empty entries", " a@x.lt ,, <b;c@y.lt>", {"a@x.lt", "<b;c@y.lt>"}},
        {"comma in a quoted name",
         "\"Doe, John\" <john@example.org>, ann@x.lt",
         {"\"Doe, John\" <john@example.org>", "ann@x.lt"}},
        {"escaped quote in a name",
         R"("Ona \"O, jr\"" <o@y.lt>, b@y.lt)",
         {R"("Ona \"O, jr\"" <o@y.lt>)", "b@y.lt"}},
        {"comment", "john@x.lt (Doe, John), b@y.lt", {"john@x.lt (Doe, John)", "b@y.lt"}},
        {"nested comment", "j@x.lt (a (b, c) d), e@y.lt", {"j@x.lt (a (b, c) d)", "e@y.lt"}},
        {"group", "Team: ann@x.lt, bob@x.lt;, c@y.lt", {"ann@x.lt", "bob@x.lt", "c@y.lt"}},
        {"empty group", "undisclosed-recipients:;", {}},
        {"semicolons as people type them", "a@x.lt; b@y.lt", {"a@x.lt", "b@y.lt"}},
        {"encoded word",
         "=?utf-8?q?Doe=2C_John?= <j@x.lt>, b@y.lt",
         {"=?utf-8?q?Doe=2C_John?= <j@x.lt>", "b@y.lt"}},
        {"comma in brackets", "<a,b@x.lt>", {"<a,b@x.lt>"}},
        {"nothing", "  ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_addresses(c.list), c.entries) << c.what;
}

TEST(AddressList, NamesWithSpecialsAreQuoted) {
    EXPECT_EQ(parsed_address_text("Doe, John", "john@example.org"),
              "\"Doe, John\" <john@example.org>");
    // Outer blanks are trimmed, and letters beyond ASCII need no quotes.
    EXPECT_EQ(parsed_address_text("  Ona Petraitienė ", "o@y.lt"), "Ona Petraitienė <o@y.lt>");
    // Inside the quotes, each quote and backslash gets a backslash before it.
    EXPECT_EQ(parsed_address_text(R"(Ona "O" \ jr)", "o@y.lt"), R"("Ona \"O\" \\ jr" <o@y.lt>)");
    // A dot is enough to need quotes.
    EXPECT_EQ(parsed_address_text("J. Doe", "j@y.lt"), "\"J. Doe\" <j@y.lt>");
    EXPECT_EQ(parsed_address_text(" ", "j@y.lt"), "j@y.lt");
    // What is written reads back as one entry with its address.
    const std::string written = parsed_address_text("Doe, John (x) <y>", "j@y.lt") + ", b@y.lt";
    ASSERT_EQ(split_addresses(written).size(), 2u);
    // The "<y>" inside the quoted name must not be taken for the address.
    EXPECT_EQ(sender_address(split_addresses(written)[0]), "j@y.lt");
}

} // namespace
} // namespace brindlet::text
