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

// The end is found a block of eight bytes at a time: texts of every length mixing ASCII, 2-4 byte
// characters, stray continuation bytes (also at the start) and invalid bytes, cut at every
// count around the block edges.
TEST(TextTail, CountsCodePointsAcrossBlockEdgesAsTheStepLoop) {
    const std::string pieces[] = {"a",    "Q",        "Ž",    "ė", "€", "😀",
                                  "\x80", "\xBF\xBF", "\xFF", "Σ", "İ"};
    std::mt19937 random(15);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const auto length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly ASCII, as mail bodies are.
            const auto pick = random() % 20;
            text += pick < 9 ? pieces[pick % 2] : pieces[pick % std::size(pieces)];
        }
        for (std::size_t n = 0; n < 30; ++n)
            EXPECT_EQ(to_lower_tail(text, n), literal_tail(text, n)) << round << " " << n;
    }
}

} // namespace
} // namespace brindlet::text
