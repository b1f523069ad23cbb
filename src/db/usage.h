// The AI usage records: queued in memory by every AI call, written to the main database in
// batches, and summed up for the usage view.
#pragma once

#include "db/db.h"
#include "records/ai.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::db {

struct AiUsageRow {
    std::string feature;
    std::string provider;
    std::string model;
    std::int64_t ts = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
    double cost_usd = 0;
    bool ok = true;
};

using records::UsageReport;
using records::UsageRow;

// Appends to the process-wide queue; never touches a database.
void enqueue_ai_usage(AiUsageRow row);

// Takes every queued record and inserts it into the main database; a failed insert loses only
// that record.
void flush_ai_usage(Db& main_db);

Status insert_ai_usage(Db& db, const AiUsageRow& row);

// The records with ts >= since; the four parts read one table state.
Result<UsageReport> ai_usage_stats(Db& db, std::int64_t since);

// now_ms - days * 86400000, held inside the int64 range.
std::int64_t usage_since(std::int64_t now_ms, std::int64_t days);

} // namespace brindlet::db
