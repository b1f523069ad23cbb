/*
 * Measures the disk space of the program, the data folder and each account's database, and also
 * clears an account's stored mail and reports AI usage. storage_info reads account names and
 * message counts on the calling thread, then posts the file measuring as blocking work and waits
 * on a promise for the result. Sizes are best effort: a path that cannot be read counts as 0
 * instead of failing the report.
 */
#include "accounts/settings.h"
#include "cmd/store_commands.h"
#include "db/counts.h"
#include "db/settings.h"
#include "db/usage.h"
#include "state/app_state.h"
#include "util/runtime.h"

#include <fmt/format.h>
#include <future>
#include <memory>
#include <shared_mutex>
#include <system_error>

namespace brindlet::cmd {

namespace {

std::uint64_t database_bytes(const std::filesystem::path& data_dir, std::string_view db_file) {
    // The name check is the store's own, so a name from the accounts file never leaves the
    // data folder.
    if (!accounts::account_db_path(data_dir, db_file))
        return 0;
    std::uint64_t total = 0;
    // SQLite can hold recent writes in the -wal file, so the main file alone may understate the
    // size. For "mail.db" this adds up mail.db, mail.db-wal and mail.db-shm, and a missing one
    // adds 0.
    for (std::string_view suffix : {"", "-wal", "-shm"})
        total += measure_path(data_dir / fmt::format("{}{}", db_file, suffix));
    return total;
}

} // namespace

std::vector<records::AccountStorage>
account_storage_sizes(const std::filesystem::path& data_dir,
                      const std::vector<StorageEntry>& entries) {
    std::vector<records::AccountStorage> out;
    out.reserve(entries.size());
    // Each entry gives one result in the same order, even when its database name is rejected and
    // its size is 0.
    for (const auto& entry : entries)
        out.push_back(
            {entry.email, entry.name, database_bytes(data_dir, entry.db_file), entry.messages});
    return out;
}

std::uint64_t measure_path(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The link itself is examined, not its target, so a link counts as 0 and cannot lead the walk
    // out of the tree or round in a circle.
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || fs::is_symlink(status))
        return 0;
    if (fs::is_regular_file(status)) {
        const auto size = fs::file_size(path, error);
        // On an error file_size returns the largest possible number, which would swamp the total
        // if it were used.
        return error ? 0 : size;
    }
    if (!fs::is_directory(status))
        return 0;
    std::uint64_t total = 0;
    // The increment that takes an error code replaces ++, which could throw. A listing that breaks
    // off keeps the total reached so far.
    for (fs::directory_iterator entry(path, error), end; !error && entry != end;
         entry.increment(error))
        total += measure_path(entry->path());
    return total;
}

namespace {

// The program bundle around the executable (an ancestor folder named "*.app"), else the
// executable itself.
std::filesystem::path program_root(const std::filesystem::path& executable) {
    // Climbs from the nearest folder up: for /Apps/B.app/Contents/MacOS/b it tries MacOS, then
    // Contents, then returns B.app. It stops at the root, which has no relative part and is its
    // own parent.
    for (auto folder = executable.parent_path(); folder.has_relative_path();
         folder = folder.parent_path()) {
        if (folder.extension() == ".app")
            return folder;
    }
    return executable;
}

std::vector<StorageEntry> count_accounts(state::AppState& state) {
    std::vector<Account> accounts;
    {
        // The accounts are copied so that the lock is not held while databases are opened and
        // counted.
        std::shared_lock lock(state.store_lock);
        accounts = state.store.accounts;
    }
    std::vector<StorageEntry> entries;
    for (const Account& account : accounts) {
        auto db = accounts::account_db(state, account);
        StorageEntry entry{account.db_file, account.email, account.name, 0};
        // An account whose database does not open stays in the list with 0 messages and whatever
        // address it had.
        if (db) {
            if (entry.email.empty())
                entry.email = db::db_get_setting(**db, "account_email").value_or("");
            entry.messages = db::message_count(**db);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

Result<records::StorageInfo> storage_info(state::AppState& state, Runtime& runtime,
                                          std::optional<std::filesystem::path> program) {
    const std::filesystem::path data_dir = state.data_dir;
    auto entries = count_accounts(state);
    auto measured = std::make_shared<std::promise<Result<records::StorageInfo>>>();
    auto done = measured->get_future();
    // The work captures its inputs by value and shares ownership of the promise, so it uses
    // nothing from this frame.
    runtime.post_blocking(
        [measured, data_dir, entries = std::move(entries), program = std::move(program)] {
            records::StorageInfo info;
            info.app_bytes = program ? measure_path(program_root(*program)) : 0;
            info.data_bytes = measure_path(data_dir);
            info.accounts = account_storage_sizes(data_dir, entries);
            info.secrets = "file";
            measured->set_value(std::move(info));
        },
        [measured](const std::string& failure) { measured->set_value(fail(failure)); });
    try {
        return done.get();
    } catch (const std::future_error& dropped) { // the runtime shut down before it ran
        return fail(dropped.what());
    }
}

Status clear_cache(const accounts::StoreCtx& ctx) {
    db::DbHandle db = accounts::current_db(ctx);
    // Wiped first: if this fails, history_id stays with the mail it belongs to. Left in place
    // after a successful wipe, it would describe mail that is no longer stored.
    BRINDLET_TRY(db::wipe_mail_tables(*db));
    // Through the same database: a switch between the two steps must not split them.
    return db::db_set_setting(*db, "history_id", "");
}

Result<std::string> ai_usage(const accounts::StoreCtx& ctx, std::int64_t days,
                             std::int64_t now_ms) {
    // Usage is read from the main database, whichever account ctx is scoped to.
    db::Db& main = *ctx.state.main_db;
    // Flushed before the query, so that usage not yet written is part of the figures.
    db::flush_ai_usage(main);
    BRINDLET_TRY_ASSIGN(auto stats, db::ai_usage_stats(main, db::usage_since(now_ms, days)));
    return records::write(stats);
}

} // namespace brindlet::cmd
