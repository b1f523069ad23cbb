// Waiting actions (scheduled sends, delayed sends, snoozes, follow-ups) and the cached AI
// summaries of threads. Row policies: collect_all for scheduled_rows, first_or for
// cached_thread_summary.
#pragma once

#include "db/db.h"
#include "records/schedule.h"
#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::db {

Result<std::int64_t> insert_scheduled(Db& db, const std::string& kind, std::int64_t run_at,
                                      const std::string& payload, const std::string& label);
// Every row, earliest run_at first; which are due is the scheduler's decision.
Result<std::vector<records::ScheduledItem>> scheduled_rows(Db& db);
// The one claim point: of several callers taking one id, exactly one gets true.
Result<bool> take_scheduled(Db& db, std::int64_t id);
Status delete_scheduled(Db& db, std::int64_t id);

// Valid only while last_id is still the thread's newest message.
std::optional<std::string> cached_thread_summary(Db& db, const std::string& thread_id,
                                                 const std::string& last_id);
Status save_thread_summary(Db& db, const std::string& thread_id, const std::string& last_id,
                           const std::string& summary);

} // namespace brindlet::db
