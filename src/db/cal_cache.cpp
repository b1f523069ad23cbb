/*
 * Stores calendar events by id and reads back the JSON of those that overlap a time window. Both
 * ways of saving end in replace_on, which clears a window and then upserts by id:
 * replace_cal_events passes it the caller's window, save_cal_event an empty one. Reads and writes
 * alike use the writer's connection.
 */
#include "db/cal_cache.h"

#include "db/rows.h"

namespace brindlet::db {

namespace {

Status replace_on(Connection& conn, std::int64_t from, std::int64_t to,
                  const std::vector<CalCacheEntry>& entries) {
    BRINDLET_TRY(
        exec(conn, "DELETE FROM cal_events WHERE start_ms < ?2 AND end_ms > ?1", {from, to}));
    // An id listed twice in entries also meets the conflict: the later entry wins instead of
    // failing the transaction.
    for (const auto& e : entries)
        BRINDLET_TRY(exec(conn,
                          "INSERT INTO cal_events (id, start_ms, end_ms, json) VALUES (?1, ?2, ?3, "
                          "?4) ON CONFLICT(id) DO UPDATE SET start_ms = excluded.start_ms, end_ms "
                          "= excluded.end_ms, json = excluded.json",
                          {e.id, e.start_ms, e.end_ms, e.json}));
    return {};
}

} // namespace

Result<std::vector<std::string>> cal_events_between(Db& db, std::int64_t from, std::int64_t to) {
    return db.with_writer([&](Connection& conn) {
        return collect_all<std::string>(
            conn,
            "SELECT json FROM cal_events WHERE start_ms < ?2 AND end_ms > ?1 ORDER BY start_ms",
            {from, to}, [](const Statement& row) { return read_text(row, 0); });
    });
}

Status delete_cal_event(Db& db, const std::string& id) {
    return db.with_writer(
        [&](Connection& conn) { return exec(conn, "DELETE FROM cal_events WHERE id = ?1", {id}); });
}

Status replace_cal_events(Db& db, std::int64_t from, std::int64_t to,
                          const std::vector<CalCacheEntry>& entries) {
    return db.with_writer([&](Connection& conn) {
        return in_transaction(conn, [&] { return replace_on(conn, from, to, entries); });
    });
}

Status save_cal_event(Db& db, const std::string& id, std::int64_t start_ms, std::int64_t end_ms,
                      const std::string& json) {
    // The window from 0 to 0 matches only a stored span that starts below 0 and ends above 0;
    // other rows stay.
    return replace_cal_events(db, 0, 0, {CalCacheEntry{id, start_ms, end_ms, json}});
}

} // namespace brindlet::db
