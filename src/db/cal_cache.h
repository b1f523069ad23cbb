// The calendar cache of the main database: events by id with their time span and JSON text.
// Row policy: collect_all for cal_events_between.
#pragma once

#include "db/db.h"
#include "util/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::db {

struct CalCacheEntry {
    std::string id;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = 0;
    std::string json;
};

// Events overlapping [from, to): start before to and end after from. Earliest start first.
Result<std::vector<std::string>> cal_events_between(Db& db, std::int64_t from, std::int64_t to);
Status delete_cal_event(Db& db, const std::string& id);
// In one transaction: the window's events become exactly the entries; an entry whose id is
// stored outside the window is updated in place.
Status replace_cal_events(Db& db, std::int64_t from, std::int64_t to,
                          const std::vector<CalCacheEntry>& entries);
Status save_cal_event(Db& db, const std::string& id, std::int64_t start_ms, std::int64_t end_ms,
                      const std::string& json);

} // namespace brindlet::db
