/*
 * Collects records of AI calls in a process-wide vector, moves them into the ai_usage table in
 * batches and sums that table for a report. One mutex guards the vector; a flush holds it just
 * long enough to take the contents, so callers adding records do not wait for the database.
 * Records still queued are absent from the report, which reads the table alone.
 */
#include "db/usage.h"

#include <limits>
#include <mutex>

namespace brindlet::db {

namespace {

std::mutex queue_lock;
// Does no locking of its own: hold queue_lock for as long as the reference is used.
std::vector<AiUsageRow>& queue() {
    static std::vector<AiUsageRow> rows;
    return rows;
}

// totals_from reads these by position as columns 1 to 5, after a label in column 0, so the order
// must match. COALESCE covers SUM giving null over no rows; with ok stored as 1, 0, 0 the last sum
// is 2 failures.
constexpr const char* kAggregates = "COUNT(*), COALESCE(SUM(input_tokens),0), "
                                    "COALESCE(SUM(output_tokens),0), COALESCE(SUM(cost_usd),0), "
                                    "COALESCE(SUM(1-ok),0)";

UsageRow totals_from(const Statement& row) {
    return UsageRow{row.column_text(0),  row.column_int64(1),  row.column_int64(2),
                    row.column_int64(3), row.column_double(4), row.column_int64(5)};
}

Status grouped(Connection& conn, const std::string& sql, std::int64_t since,
               std::vector<UsageRow>& out) {
    return query(conn, sql, {since},
                 [&](const Statement& row) { out.push_back(totals_from(row)); });
}

} // namespace

void enqueue_ai_usage(AiUsageRow row) {
    std::lock_guard guard(queue_lock);
    queue().push_back(std::move(row));
}

void flush_ai_usage(Db& main_db) {
    std::vector<AiUsageRow> taken;
    {
        std::lock_guard guard(queue_lock);
        taken.swap(queue());
    }
    for (const auto& row : taken)
        (void)insert_ai_usage(main_db, row);
}

Status insert_ai_usage(Db& db, const AiUsageRow& row) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn,
                    "INSERT INTO ai_usage (ts, feature, provider, model, input_tokens, "
                    "output_tokens, cost_usd, ok) VALUES (?1,?2,?3,?4,?5,?6,?7,?8)",
                    {row.ts, row.feature, row.provider, row.model, row.input_tokens,
                     row.output_tokens, row.cost_usd, row.ok ? 1 : 0});
    });
}

Result<UsageReport> ai_usage_stats(Db& db, std::int64_t since) {
    const std::string select = std::string("SELECT ");
    const std::string where = " FROM ai_usage WHERE ts >= ?1";
    // One writer call spans the four queries; with separate calls an insert could land between
    // them and the parts would disagree.
    return db.with_writer([&](Connection& conn) -> Result<UsageReport> {
        UsageReport stats;
        BRINDLET_TRY(query(conn, select + "'total', " + kAggregates + where, {since},
                           [&](const Statement& row) { stats.total = totals_from(row); }));
        BRINDLET_TRY(grouped(conn,
                             select + "feature, " + kAggregates + where +
                                 " GROUP BY feature ORDER BY COUNT(*) DESC",
                             since, stats.by_feature));
        // ts is in milliseconds and strftime wants seconds. Days are cut at local midnight, and
        // the year-month-day text sorts in date order.
        BRINDLET_TRY(grouped(conn,
                             select +
                                 "strftime('%Y-%m-%d', ts/1000, 'unixepoch', 'localtime') AS d, " +
                                 kAggregates + where + " GROUP BY d ORDER BY d",
                             since, stats.by_day));
        BRINDLET_TRY(grouped(conn,
                             select + "provider || ' \u00b7 ' || model, " + kAggregates + where +
                                 " GROUP BY provider, model ORDER BY COUNT(*) DESC",
                             since, stats.by_model));
        return stats;
    });
}

std::int64_t usage_since(std::int64_t now_ms, std::int64_t days) {
    constexpr std::int64_t kDayMs = 86'400'000;
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t span = 0;
    // From 106,751,991,168 days on, the span no longer fits: a positive count then gives the
    // minimum, which admits every record, a negative one the maximum.
    if (__builtin_mul_overflow(days, kDayMs, &span))
        return days > 0 ? kMin : kMax;
    std::int64_t since = 0;
    // Subtracting a positive span can overflow only downwards, a negative one only upwards, so the
    // sign of span picks the bound.
    if (__builtin_sub_overflow(now_ms, span, &since))
        return span > 0 ? kMin : kMax;
    return since;
}

} // namespace brindlet::db
