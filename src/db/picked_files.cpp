/*
 * Stores and looks up (path, purpose) pairs; the path is bound as given, so a lookup must spell it
 * as the insert did.
 */
#include "db/picked_files.h"

#include "db/rows.h"

namespace brindlet::db {

Status insert_picked_file(Db& db, const std::string& path, const std::string& purpose,
                          std::int64_t at_ms) {
    return db.with_writer([&](Connection& conn) {
        // The upsert needs a unique index on exactly (path, purpose); without one SQLite refuses
        // the statement.
        return exec(conn,
                    "INSERT INTO picked_files (path, purpose, at) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(path, purpose) DO UPDATE SET at = excluded.at",
                    {path, purpose, at_ms});
    });
}

Result<bool> is_picked_file(Db& db, const std::string& path, const std::string& purpose) {
    return db.with_reader([&](Connection& conn) {
        return exists(conn, "SELECT 1 FROM picked_files WHERE path = ?1 AND purpose = ?2",
                      {path, purpose});
    });
}

} // namespace brindlet::db
