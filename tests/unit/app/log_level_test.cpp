// The level of a line comes from the page too: it is cleaned and cut as the message is, so no
// level can start a line of its own, put a NUL into the file or make a line of megabytes.
#include "log/log_detail.h"

#include <gtest/gtest.h>

namespace brindlet::applog::detail {
namespace {

const std::string kSymbol = " \u23CE ";
const std::string kReplacement = "\uFFFD";

TEST(LogLevel, TheLevelIsCleanedAndCutLikeTheMessage) {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mday = 1;
    struct Case {
        std::string level, message, line;
    };
    const Case cases[] = {
        {"UI-FAKE\r\n2025-01-01 00:00:00 [ERROR] forged", "m",
         "UI-FAKE" + kSymbol + kSymbol + "2025-01-01 00:00:00 [ERROR] forged] m"},
        {std::string("UI-A\0B", 6), std::string("x\0y", 3),
         "UI-A" + kReplacement + "B] x" + kReplacement + "y"},
        {std::string(10'000'000, 'W'), "m", std::string(2000, 'W') + "] m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        EXPECT_EQ(format_line(t, c.level, c.message), "2025-01-01 00:00:00 [" + c.line + "\n");
    }
}

} // namespace
} // namespace brindlet::applog::detail
