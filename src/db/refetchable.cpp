#include "db/refetchable.h"

#include "log/log.h"

#include <cstdint>
#include <fmt/format.h>

namespace brindlet::db {

namespace {

// About 64 MB of log between copies into the file, instead of 4 MB: each batch of a full
// fetch was written twice and the disk synced twice per commit.
constexpr std::int64_t kRelaxedCheckpointPages = 16384;

struct Durability {
    std::int64_t synchronous = 0;
    std::int64_t checkpoint_pages = 0;
};

Result<Durability> relax(Connection& conn) {
    BRINDLET_TRY_ASSIGN(auto synchronous, query_int64(conn, "PRAGMA synchronous"));
    BRINDLET_TRY_ASSIGN(auto pages, query_int64(conn, "PRAGMA wal_autocheckpoint"));
    if (!synchronous || !pages)
        return fail(db_error_text("the sync settings did not read"));
    BRINDLET_TRY(exec_batch(conn, fmt::format("PRAGMA synchronous = NORMAL; "
                                              "PRAGMA wal_autocheckpoint = {};",
                                              kRelaxedCheckpointPages)));
    return Durability{*synchronous, *pages};
}

void restore(Connection& conn, const Durability& before) {
    if (auto st = exec_batch(conn, fmt::format("PRAGMA synchronous = {}; "
                                               "PRAGMA wal_autocheckpoint = {};",
                                               before.synchronous, before.checkpoint_pages));
        !st)
        applog::log_line("ERROR", fmt::format("DB sync settings: {}", st.error()));
}

} // namespace

Status refetchable_write_transaction(Db& db, const std::function<Status(Connection&)>& f) {
    return db.with_writer([&](Connection& conn) -> Status {
        BRINDLET_TRY_ASSIGN(auto before, relax(conn));
        Status written = in_transaction(conn, [&] { return f(conn); });
        restore(conn, before);
        return written;
    });
}

} // namespace brindlet::db
