#include "accounts/settings.h"
#include "cmd/store_commands.h"
#include "db/settings.h"
#include "db/usage.h"
#include "state/app_state.h"

#include <fmt/format.h>
#include <system_error>

namespace brindlet::cmd {

namespace {

std::uint64_t size_or_zero(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

std::uint64_t database_bytes(const std::filesystem::path& data_dir, std::string_view db_file) {
    // The name check is the store's own, so a name from the accounts file never leaves the
    // data folder.
    if (!accounts::account_db_path(data_dir, db_file))
        return 0;
    std::uint64_t total = 0;
    for (std::string_view suffix : {"", "-wal", "-shm"})
        total += size_or_zero(data_dir / fmt::format("{}{}", db_file, suffix));
    return total;
}

} // namespace

std::vector<records::AccountStorage>
account_storage_sizes(const std::filesystem::path& data_dir,
                      const std::vector<StorageEntry>& entries) {
    std::vector<records::AccountStorage> out;
    out.reserve(entries.size());
    for (const auto& entry : entries)
        out.push_back(
            {entry.email, entry.name, database_bytes(data_dir, entry.db_file), entry.messages});
    return out;
}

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
