#include "util/address.h"
#include "util/quote.h"

#include <gtest/gtest.h>

namespace brindlet::text {
namespace {

TEST(StripQuotedHistory, KeepsOnlyTheNewPart) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"> quoted\nmore", "> quoted\nmore"},
        {"\n  \n> quoted", "\n  \n> quoted"},
        {"Thanks!\nOn Mon, 1 Jan 2024, Ann wrote:\n> hi", "Thanks!"},
        {"Ačiū\n2024-01-01, Jonas rašė:\n> labas", "Ačiū"},
        {"Ačiū\n2024-01-01, Jonas RAŠĖ:", "Ačiū"},
        {"New\n-----Original Message-----\nold", "New"},
        {"New\n ---------- Forwarded message ---------\nold", "New"},
        {"Top\n> quoted\nreply after", "Top"},
        {"  a  \r\n b \r\n", "  a  \n b "},
        {"one\ntwo\n", "one\ntwo"},
        {"on the way I wrote: x\nstill", "on the way I wrote: x\nstill"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_quoted_history(c.in), c.out) << c.in;
}

TEST(SenderAddress, BareLowerCased) {
    EXPECT_EQ(sender_address("  \"Ann B\" <Ann@Ex.COM> "), "ann@ex.com");
    EXPECT_EQ(sender_address("\"bob@ex.com\""), "bob@ex.com");
    EXPECT_EQ(sender_address("> odd <"), "> odd <");
    EXPECT_EQ(sender_address(""), "");
}

} // namespace
} // namespace brindlet::text
