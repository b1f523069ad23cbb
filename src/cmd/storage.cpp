#include "accounts/settings.h"
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "db/usage.h"
#include "state/app_state.h"

namespace brindlet::cmd {

Status clear_cache(const accounts::StoreCtx& ctx) {
    db::DbHandle db = accounts::current_db(ctx);
    BRINDLET_TRY(db::wipe_mail_tables(*db));
    // Through the same database: a switch between the two steps must not split them.
    return db::db_set_setting(*db, "history_id", "");
}

Result<std::string> ai_usage(const accounts::StoreCtx& ctx, std::int64_t days,
                             std::int64_t now_ms) {
    db::Db& main = *ctx.state.main_db;
    db::flush_ai_usage(main);
    BRINDLET_TRY_ASSIGN(auto stats, db::ai_usage_stats(main, db::usage_since(now_ms, days)));
    return records::write(stats);
}

} // namespace brindlet::cmd
