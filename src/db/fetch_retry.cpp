/*
 * Keeps a row per message id with a count of failed fetches; the writes use the connection they
 * are given, while the listing opens a reader.
 */
#include "db/fetch_retry.h"

#include "db/rows.h"

namespace brindlet::db {

Status note_fetch_failure(Connection& conn, const std::string& message_id,
                          const std::string& error) {
    // The first failure stores attempts 1; a repeat conflicts on message_id and adds one to the
    // stored count, so a third failure reads 3.
    return exec(conn,
                "INSERT INTO fetch_retry (message_id, attempts, last_error) VALUES (?1, 1, ?2) "
                "ON CONFLICT(message_id) DO UPDATE SET attempts = attempts + 1, "
                "last_error = excluded.last_error",
                {message_id, error});
}

Status forget_fetch_retry(Connection& conn, const std::string& message_id) {
    return exec(conn, "DELETE FROM fetch_retry WHERE message_id = ?1", {message_id});
}

Result<std::vector<FetchRetry>> fetch_retries(Db& db) {
    return db.with_reader([&](Connection& conn) -> Result<std::vector<FetchRetry>> {
        std::vector<FetchRetry> out;
        // A repeated failure updates its row in place, so the id keeps its rowid and its position.
        BRINDLET_TRY(
            query(conn, "SELECT message_id, attempts, last_error FROM fetch_retry ORDER BY rowid",
                  [&](const Statement& row) {
                      out.push_back({row.column_text(0), row.column_int64(1), row.column_text(2)});
                  }));
        return out;
    });
}

} // namespace brindlet::db
