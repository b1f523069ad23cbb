// The block-skipping validity check answers as stepping every sequence does.
#include "util/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace brindlet::utf8 {
namespace {

bool stepwise_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const Step st = step(s, i);
        if (!st.valid)
            return false;
        i += st.length;
    }
    return true;
}

TEST(Utf8Valid, AgreesWithSteppingEachSequence) {
    // Each insert lands at every offset of a block, across block edges, and at both ends.
    const std::string inserts[] = {"\xC4\x85", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80", "\xC4",
                                   "\xE2\x82", "\xFF",         "\xED\xA0\x80"};
    for (std::size_t length : {0u, 7u, 8u, 9u, 24u, 3000u}) {
        const std::string ascii(length, 'a');
        EXPECT_TRUE(is_valid(ascii)) << length;
        for (const auto& insert : inserts) {
            for (std::size_t at = 0; at <= length; ++at) {
                if (at > 20 && at + 20 < length)
                    continue;
                std::string text = ascii;
                text.insert(at, insert);
                EXPECT_EQ(is_valid(text), stepwise_valid(text)) << length << " " << at;
                text.insert(at / 2, "\xC5\xBD");
                EXPECT_EQ(is_valid(text), stepwise_valid(text)) << length << " " << at;
            }
        }
    }
}

} // namespace
} // namespace brindlet::utf8
