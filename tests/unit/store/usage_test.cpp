/*
 * Follows records of AI use from the queue or a direct insert into the database and out again as
 * totals by feature, day and model. Queued rows are not tied to a database until a flush writes
 * them to one, and building a report does that flush first. The tests also pin down the edges of
 * the period: local days, zero days and values near the limits of the integer type.
 */
#include "cmd/store_commands.h"
#include "db/usage.h"
#include "unit/store/store_env.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace brindlet::db {
namespace {

class Usage : public testing::StoreEnv {
protected:
    static AiUsageRow row(std::string feature, std::string provider, std::string model,
                          std::int64_t ts, bool ok = true) {
        // The figures are the same for every row, 10 tokens in, 5 out and a cost of 0.25, so
        // expected sums are simple multiples.
        return AiUsageRow{feature, provider, model, ts, 10, 5, 0.25, ok};
    }
    nlohmann::json report(std::int64_t days, std::int64_t now) {
        auto text = cmd::ai_usage(ctx(), days, now);
        EXPECT_TRUE(text.ok());
        return nlohmann::json::parse(text.value_or("null"));
    }
};

TEST_F(Usage, EmptyTotal) {
    EXPECT_EQ(cmd::ai_usage(ctx(), 30, 1'000'000).value_or(""),
              R"({"total":{"key":"total","calls":0,"input_tokens":0,"output_tokens":0,)"
              R"("cost_usd":0.0,"errors":0},"by_feature":[],"by_day":[],"by_model":[]})");
}

TEST_F(Usage, CountsWhatWasQueuedJustBefore) {
    const std::int64_t now = 1'700'000'000'000;
    enqueue_ai_usage(row("draft", "api", "m", now - 1000));
    enqueue_ai_usage(row("draft", "openai", "m", now - 500, false));
    // Forty days back lies outside the 30 days asked for, so two of the three rows count, with 2 ×
    // 10 = 20 input tokens.
    enqueue_ai_usage(row("ask", "api", "m", now - 40LL * 86'400'000));
    auto r = report(30, now);
    EXPECT_EQ(r["total"]["calls"], 2);
    EXPECT_EQ(r["total"]["errors"], 1);
    EXPECT_EQ(r["total"]["input_tokens"], 20);
    // Both rows name the model "m", but their providers differ, so they stay two entries.
    ASSERT_EQ(r["by_model"].size(), 2u);
    EXPECT_EQ(r["by_model"][0]["key"].get<std::string>().find(" \u00b7 m"), 3u);
    EXPECT_EQ(r["by_feature"][0]["key"], "draft");
    // With zero days the period starts at now, and the queued rows are all older.
    EXPECT_EQ(report(0, now)["total"]["calls"], 0);
}

TEST_F(Usage, DaysAreLocalDates) {
    setenv("TZ", "Europe/Vilnius", 1);
    // The C library takes up the changed TZ only after this call, and the same goes for the
    // restore at the end.
    tzset();
    // 2024-01-15 00:30 and 23:30 in Vilnius (UTC+2): the second is 21:30 UTC.
    const std::int64_t half_past_midnight = 1'705'271'400'000;
    // The first moment is still 22:30 on the 14th in UTC, so grouping by UTC dates would give two
    // days instead of one.
    const std::int64_t late = half_past_midnight + 23LL * 3'600'000;
    ASSERT_TRUE(insert_ai_usage(*state->main_db, row("a", "api", "m", half_past_midnight)).ok());
    ASSERT_TRUE(insert_ai_usage(*state->main_db, row("a", "api", "m", late)).ok());
    auto stats = ai_usage_stats(*state->main_db, 0);
    ASSERT_TRUE(stats.ok());
    ASSERT_EQ(stats->by_day.size(), 1u);
    EXPECT_EQ(stats->by_day[0].key, "2024-01-15");
    EXPECT_EQ(stats->by_day[0].calls, 2);
    unsetenv("TZ");
    tzset();
}

TEST_F(Usage, ExtremeDaysStayInRange) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The start is now minus days × 86'400'000 ms. A result that does not fit is held at the
    // nearest limit and does not wrap around: a huge number of days gives the smallest start, a
    // hugely negative one the largest.
    EXPECT_EQ(usage_since(1000, kMax), kMin);
    EXPECT_EQ(usage_since(1000, kMin), kMax);
    EXPECT_EQ(usage_since(kMax, -1), kMax);
    EXPECT_EQ(usage_since(86'400'000, 1), 0);
    EXPECT_TRUE(cmd::ai_usage(ctx(), kMax, 1000).ok());
    EXPECT_TRUE(cmd::ai_usage(ctx(), kMin, 1000).ok());
}

TEST_F(Usage, ConcurrentFlushesWriteEachRecordOnce) {
    for (int i = 0; i < 200; ++i)
        enqueue_ai_usage(row("f", "api", "m", 5));
    // Both threads drain the same queue into the same database. A total of exactly 200 means that
    // no row was lost between them and none was written twice.
    std::thread a([&] { flush_ai_usage(*state->main_db); });
    std::thread b([&] { flush_ai_usage(*state->main_db); });
    a.join();
    b.join();
    EXPECT_EQ(ai_usage_stats(*state->main_db, 0)->total.calls, 200);
}

} // namespace
} // namespace brindlet::db
