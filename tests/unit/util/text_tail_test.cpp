// The lowered end of a text equals the end of the whole text lowered.
#include "util/lower_tail.h"
#include "util/text.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace brindlet::text {
namespace {

// The end of the whole text lowered, as the mail rules read it before.
std::string literal_tail(std::string_view s, std::size_t n) {
    const std::string lowered = to_lower(s);
    std::size_t at = lowered.size();
    for (std::size_t count = 0; count < n && at > 0; ++count)
        at = last_char_start(std::string_view(lowered).substr(0, at));
    return lowered.substr(at);
}

TEST(TextTail, LowersTheEndAsTheWholeText) {
    const std::string filler(3000, 'A');
    struct Case {
        std::string text;
        std::size_t n;
    } cases[] = {
        {"", 5},
        {"ABC", 5},
        {filler + "Atsisakyti PRENUMERATOS", 10},
        // İ lowers to two code points; the end must still hold the last n of the whole.
        {filler + std::string(40, 'x') + "İİİİİİİİİİİİİİİİİİİİİİİİİİİİİİ", 12},
        {"İİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİİ", 50},
        // A capital sigma lowers by what stands before it, which may lie outside the end.
        {filler + "ΟΔΟΣ.......................Σ", 3},
        {"ΑΣ" + std::string(30, '.') + "Σ " + filler, 40},
        {filler + "ŠVENTĖ Ąžuolų ŽŪKLĖ", 8},
        // Invalid sequences: a run of continuation bytes counts as one code point.
        {filler + std::string(40, '\x80') + "ABC", 2},
        {filler + "\xC4" + std::string(30, 'Z') + "\xFF", 20},
        // Long ASCII with one letter near the end, and with one invalid byte near the start
        // (which lowers the whole text).
        {filler + filler + "ĄBC" + std::string(7, 'D'), 5},
        {filler + "Ž" + std::string(5, 'Q'), 12},
        {"AB\xFF" + filler + "ΑΣ " + filler + "ΟΔΟΣ", 30},
        {std::string(9, 'A') + "\xC4" + filler + "ŽŪKLĖ", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_lower_tail(c.text, c.n), literal_tail(c.text, c.n)) << c.text.substr(2990);
}

// The end is found a block of eight bytes at a time and lowered alone, also after invalid bytes
// (lowering copies an ill-formed sequence unchanged, and the end starts where no sequence can
// run into it): texts of every length mixing ASCII, 2-4 byte characters, stray continuation
// bytes (also at the start), truncated, overlong and surrogate sequences and bytes that never
// occur, cut at every count around the block edges.
TEST(TextTail, CountsCodePointsAcrossBlockEdgesAsTheStepLoop) {
    const std::string pieces[] = {"Ž",
                                  "ė",
                                  "€",
                                  "😀",
                                  "Σ",
                                  "İ",
                                  "\x80",
                                  "\xBF\xBF",
                                  "\xFF",
                                  "\xC0\x80",
                                  "\xED\xA0\x80",
                                  "\xF8\x88",
                                  "\xE2\x82",
                                  "\xF0\x9F\x98",
                                  "\xC4"};
    std::mt19937 random(15);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (auto length = random() % 60; length > 0; --length)
            // Mostly ASCII, as mail bodies are.
            text += random() % 2 ? std::string(1, "aQ. "[random() % 4])
                                 : pieces[random() % std::size(pieces)];
        for (std::size_t n = 0; n < 30; ++n)
            EXPECT_EQ(to_lower_tail(text, n), literal_tail(text, n)) << round << " " << n;
    }
}

} // namespace
} // namespace brindlet::text
