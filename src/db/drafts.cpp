/*
 * Keeps two tables: draft_creates tracks a token from note through record to forget, and
 * draft_versions maps a draft to its latest message row. The token steps are single statements
 * under the writer lock, while listing takes the reader lock. Storing a version spans several
 * statements, so it needs a transaction.
 */
#include "db/drafts.h"

#include "db/messages.h"

namespace brindlet::db {

Status note_draft_create(Db& db, const std::string& token) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "INSERT OR REPLACE INTO draft_creates (token) VALUES (?1)", {token});
    });
}

Status record_draft_create(Db& db, const std::string& token, const std::string& draft_id) {
    return db.with_writer([&](Connection& conn) {
        // An UPDATE that matches no row is no error in SQLite, so a token never noted, or already
        // forgotten, gains no row here.
        return exec(conn, "UPDATE draft_creates SET draft_id = ?2 WHERE token = ?1",
                    {token, draft_id});
    });
}

Status forget_draft_create(Db& db, const std::string& token) {
    return db.with_writer([&](Connection& conn) {
        return exec(conn, "DELETE FROM draft_creates WHERE token = ?1", {token});
    });
}

Result<std::vector<DraftCreate>> draft_creates(Db& db) {
    return db.with_reader([&](Connection& conn) -> Result<std::vector<DraftCreate>> {
        std::vector<DraftCreate> out;
        BRINDLET_TRY(query(conn, "SELECT token, draft_id FROM draft_creates ORDER BY rowid",
                           [&](const Statement& row) {
                               out.push_back({row.column_text(0), row.column_text(1)});
                           }));
        return out;
    });
}

Status store_draft_version(Db& db, const std::string& draft_id, const records::MessageView& row) {
    return db.write_transaction([&](Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(auto previous,
                            query_text(conn,
                                       "SELECT message_id FROM draft_versions WHERE draft_id = ?1",
                                       {draft_id}));
        // With m1 recorded, saving m2 deletes m1's row; saving m2 again skips the delete and only
        // refreshes the row. A first save has no previous.
        if (previous && *previous != row.id)
            BRINDLET_TRY(delete_message(conn, *previous));
        BRINDLET_TRY(exec(conn,
                          "INSERT OR REPLACE INTO draft_versions (draft_id, message_id) "
                          "VALUES (?1, ?2)",
                          {draft_id, row.id}));
        return upsert_message(conn, row);
    });
}

} // namespace brindlet::db
