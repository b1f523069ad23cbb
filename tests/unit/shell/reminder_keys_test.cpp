#include "shell/reminders.h"

#include <gtest/gtest.h>

namespace brindlet::shell {
namespace {

TEST(ReminderKeys, KeptOnlyWhenTheStartIsStrictlyLater) {
    constexpr std::int64_t kThreshold = 1'000;
    struct Case {
        const char* key;
        bool kept;
    } cases[] = {
        {"standup|1001", true}, {"standup|1000", false}, // exactly the threshold goes too
        {"standup|999", false}, {"a|b|2000", true},      // the last part counts
        {"a|2000|b", false},    {"2000", true},          // without a bar the whole key
        {"standup|", false},    {"standup|+5000", true},
        {"standup|-5", false},  {"|+-5", false},
        {"|--5", false},        {"|+", false},
        {"|-", false},          {"| 5000", false},
        {"|5000 ", false},      {"|99999999999999999999", false}, // overflow
        {"|12x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_recent_reminder_key(kThreshold, c.key), c.kept) << c.key;
    EXPECT_TRUE(is_recent_reminder_key(-10, "x|-5"));
}

} // namespace
} // namespace brindlet::shell
