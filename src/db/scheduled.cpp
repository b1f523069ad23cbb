/*
 * Keeps the scheduled rows and the thread summaries, with each operation running inside one
 * with_writer call. A scheduled row moves between states through statements whose WHERE clause
 * names the state it must be in. The number of changed rows then tells the caller whether it won
 * the row, so no separate read is needed before the write. Releasing, parking and deleting by id
 * skip that test and act on a row in whatever state it is.
 */
#include "db/scheduled.h"

#include "db/rows.h"

namespace brindlet::db {

namespace {

Result<records::ScheduledItem> item_from_row(const Statement& row) {
    RowReader read(row);
    // Braces evaluate left to right, so the first bad column in this order is the one reported.
    // The indexes must follow the SELECT list in scheduled_rows.
    records::ScheduledItem item{read.integer(0), read.text(1),    read.integer(2), read.text(3),
                                read.text(4),    read.integer(5), read.integer(6)};
    // A failed read left an empty value in item; result() returns the error instead, so such an
    // item never gets out.
    return std::move(read).result(std::move(item));
}

} // namespace

Result<std::int64_t> insert_scheduled(Db& db, const std::string& kind, std::int64_t run_at,
                                      const std::string& payload, const std::string& label,
                                      ScheduledState state) {
    return db.with_writer([&](Connection& conn) -> Result<std::int64_t> {
        BRINDLET_TRY(exec(conn,
                          "INSERT INTO scheduled (kind, run_at, payload, label, state) VALUES "
                          "(?1, ?2, ?3, ?4, ?5)",
                          {kind, run_at, payload, label, static_cast<std::int64_t>(state)}));
        // SQLite keeps the last rowid per connection, so it is read on the connection that did the
        // insert, before any other insert there.
        return conn.last_insert_rowid();
    });
}

Result<std::vector<records::ScheduledItem>> scheduled_rows(Db& db) {
    return db.with_writer([&](Connection& conn) {
        return collect_all<records::ScheduledItem>(
            conn,
            "SELECT id, kind, run_at, payload, label, state, attempts FROM scheduled ORDER "
            "BY run_at",
            {}, item_from_row);
    });
}

Result<bool> take_scheduled(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) -> Result<bool> {
        // Deleting is the claim itself: once one caller has removed the row, the same statement
        // matches nothing for the next, and changes() is 0.
        BRINDLET_TRY(
            exec(conn, "DELETE FROM scheduled WHERE id = ?1 AND state = 0 AND kind = 'undo_send'",
                 {id}));
        return conn.changes() > 0;
    });
}

Result<bool> claim_scheduled(Db& db, std::int64_t id) {
    return mark_scheduled(db, id, ScheduledState::waiting, ScheduledState::claimed);
}

Result<bool> mark_scheduled(Db& db, std::int64_t id, ScheduledState from, ScheduledState to) {
    return db.with_writer([&](Connection& conn) -> Result<bool> {
        // Test and write are one statement, so nothing can change the state between them. SQLite
        // counts a matched row even when the value stays the same, so equal from and to still give
        // true for a row in that state.
        BRINDLET_TRY(exec(conn, "UPDATE scheduled SET state = ?2 WHERE id = ?1 AND state = ?3",
                          {id, static_cast<std::int64_t>(to), static_cast<std::int64_t>(from)}));
        return conn.changes() == 1;
    });
}

Result<bool> mark_accepted(Db& db, std::int64_t id, std::string_view sent_copy) {
    return db.with_writer([&](Connection& conn) -> Result<bool> {
        // The literals 4 and 2 are ScheduledState::accepted and on_wire and must change with the
        // enum. State and copy are written together, so the row does not become accepted without
        // its copy.
        BRINDLET_TRY(exec(conn,
                          "UPDATE scheduled SET state = 4, sent_copy = ?2 WHERE id = ?1 AND "
                          "state = 2",
                          {id, std::string(sent_copy)}));
        return conn.changes() == 1;
    });
}

std::string scheduled_sent_copy(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) {
        return first_text(conn, "SELECT sent_copy FROM scheduled WHERE id = ?1", {id})
            .value_or(std::string());
    });
}

Status unclaim_scheduled(Db& db, std::int64_t id, std::int64_t due_by) {
    return db.with_writer([&](Connection& conn) {
        // MIN with two arguments is the scalar form: with due_by 300, a run_at of 500 becomes 300
        // and one of 200 stays. A row that is not claimed is left alone, and the call still
        // succeeds.
        return exec(conn,
                    "UPDATE scheduled SET state = 0, run_at = MIN(run_at, ?2) WHERE id = ?1 AND "
                    "state = 1",
                    {id, due_by});
    });
}

Status release_scheduled(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) {
        // There is no state condition, so the caller must already own the row; a parked or
        // accepted one would go back to waiting too.
        return exec(conn, "UPDATE scheduled SET state = 0, attempts = attempts + 1 WHERE id = ?1",
                    {id});
    });
}

Status park_scheduled(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) {
        // Once the kind is 'send', take_scheduled can no longer match the row, even if it later
        // returns to waiting. Other kinds are kept.
        return exec(conn,
                    "UPDATE scheduled SET state = 3, kind = CASE kind WHEN 'undo_send' THEN "
                    "'send' ELSE kind END WHERE id = ?1",
                    {id});
    });
}

Result<std::optional<bool>> cancel_scheduled_row(Db& db, std::int64_t id) {
    return db.with_writer([&](Connection& conn) -> Result<std::optional<bool>> {
        BRINDLET_TRY(exec(conn, "DELETE FROM scheduled WHERE id = ?1 AND state IN (0, 3)", {id}));
        if (conn.changes() > 0)
            return std::optional<bool>(true);
        // Nothing was deleted, so this second query tells a row in a state that forbids cancelling
        // from an id that does not exist.
        BRINDLET_TRY_ASSIGN(bool present,
                            exists(conn, "SELECT 1 FROM scheduled WHERE id = ?1", {id}));
        return present ? std::optional<bool>(false) : std::optional<bool>();
    });
}

Status delete_scheduled(Db& db, std::int64_t id) {
    return db.with_writer(
        [&](Connection& conn) { return exec(conn, "DELETE FROM scheduled WHERE id = ?1", {id}); });
}

std::optional<std::string> cached_thread_summary(Db& db, const std::string& thread_id,
                                                 const std::string& last_id) {
    return db.with_writer([&](Connection& conn) {
        // A summary saved for an older last_id does not match and comes back as none, so the
        // caller needs no staleness check of its own.
        return first_text(
            conn, "SELECT summary FROM thread_summary WHERE thread_id = ?1 AND last_id = ?2",
            {thread_id, last_id});
    });
}

Status save_thread_summary(Db& db, const std::string& thread_id, const std::string& last_id,
                           const std::string& summary) {
    return db.with_writer([&](Connection& conn) {
        // The conflict target is thread_id alone, so a thread holds one summary and a newer one
        // replaces both last_id and text.
        return exec(conn,
                    "INSERT INTO thread_summary (thread_id, last_id, summary) VALUES (?1, ?2, ?3) "
                    "ON CONFLICT(thread_id) DO UPDATE SET last_id = excluded.last_id, summary = "
                    "excluded.summary",
                    {thread_id, last_id, summary});
    });
}

} // namespace brindlet::db
