/*
 * Answers which account and database a piece of work uses, and switches the active one. A scoped
 * context answers from its own copies; an unscoped one reads the active id and the active database
 * from AppState, each behind its own lock. Databases other than the main one are opened on first
 * use and cached by account id. A switch opens the new database first, then replaces the handle,
 * then stores and saves the id.
 */
#include "accounts/scope.h"

#include "accounts/store.h"
#include "db/settings.h"
#include "log/log.h"
#include "state/app_state.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>

namespace brindlet::accounts {
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoSuchAccount = "Tokios dėžutės nėra";

} // namespace

std::optional<Account> find_account(state::AppState& state, std::string_view id) {
    std::shared_lock guard(state.store_lock);
    for (const auto& account : state.store.accounts)
        if (account.id == id)
            return account;
    return std::nullopt;
}

db::DbHandle current_db(const StoreCtx& ctx) {
    if (ctx.scope)
        return ctx.scope->db;
    db::DbHandle db;
    {
        std::shared_lock guard(ctx.state.active_db_lock);
        db = ctx.state.active_db;
    }
    if (!db->read_only())
        return db;
    auto reopened = account_db(ctx.state, current_account(ctx));
    // The same handle comes back while the file still can't be opened for writing, and for the
    // main mailbox, which account_db never reopens.
    if (!reopened || reopened.value() == db)
        return db;
    std::unique_lock guard(ctx.state.active_db_lock);
    // The lock was free during the reopening, so a switch may have come between. If B became
    // active while A was reopened, active_db no longer equals A's old handle, so B stays and is
    // returned.
    if (ctx.state.active_db == db)
        ctx.state.active_db = reopened.value();
    return ctx.state.active_db;
}

Account current_account(const StoreCtx& ctx) {
    if (ctx.scope)
        return ctx.scope->account;
    std::shared_lock guard(ctx.state.store_lock);
    const auto& list = ctx.state.store.accounts;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Account& a) { return a.id == ctx.state.store.active; });
    if (it != list.end())
        return *it;
    // An active id that matches nothing falls back to the first account, and an empty list to a
    // default-built Account.
    return list.empty() ? Account{} : list.front();
}

AccountKind current_account_kind(const StoreCtx& ctx) {
    return current_account(ctx).kind;
}

// The explicit length 2 keeps the NUL in the searched set; without it the literal would end at the
// slash. So "a/b.db" fails, while "a.db" is joined to data_dir.
Result<fs::path> account_db_path(const fs::path& data_dir, std::string_view db_file) {
    // The name comes from a file the user can edit and is later deleted: keep it inside the folder.
    if (db_file.empty() || db_file == "." || db_file == ".." ||
        db_file.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return fail("DB klaida: netinkamas duomenų bazės failo vardas");
    return data_dir / fs::path(db_file);
}

Result<db::DbHandle> account_db(state::AppState& state, const Account& account) {
    if (account.id == kMainId)
        return state.main_db;
    // Held through the open, so two callers can't open the same file at once and cache different
    // handles.
    std::lock_guard guard(state.account_dbs_lock);
    auto it = state.account_dbs.find(account.id);
    if (it != state.account_dbs.end() && !it->second->read_only())
        return it->second;
    BRINDLET_TRY_ASSIGN(auto path, account_db_path(state.data_dir, account.db_file));
    auto opened = db::open_db(path);
    if (opened) {
        // Replaces a cached read-only handle if there is one; emplace would leave it in place.
        state.account_dbs.insert_or_assign(account.id, opened.value());
        return opened;
    }
    if (it != state.account_dbs.end())
        return it->second; // still no room: the read-only one serves on
    BRINDLET_TRY_ASSIGN(auto read_only, read_only_on_full_disk(account.id, path, opened));
    state.account_dbs.emplace(account.id, read_only);
    return read_only;
}

Result<db::DbHandle> read_only_on_full_disk(std::string_view id, const fs::path& path,
                                            const Result<db::DbHandle>& opened) {
    if (opened || opened.failure().kind != ErrorKind::disk_full)
        return opened;
    BRINDLET_TRY_ASSIGN(auto read_only, db::open_db_read_only(path));
    applog::log_line("ERROR", fmt::format("Dėžutės {} duomenų bazė atverta tik skaitymui: {}", id,
                                          opened.error()));
    return read_only;
}

Status activate_account(state::AppState& state, std::string_view id) {
    // Serialised so that two switches can never leave one's id with the other's database.
    static std::mutex switch_lock;
    std::lock_guard serial(switch_lock);
    auto account = find_account(state, id);
    if (!account)
        return fail(kNoSuchAccount);
    // Opened before anything changes, so a failure here leaves the earlier mailbox active.
    BRINDLET_TRY_ASSIGN(auto db, account_db(state, *account));
    {
        std::unique_lock guard(state.active_db_lock);
        state.active_db = db;
    }
    std::unique_lock guard(state.store_lock);
    state.store.active = std::string(id);
    return save_store(state.store, state.data_dir);
}

std::vector<Account> list_unified_accounts(state::AppState& state) {
    // The main mailbox may have its address only in the settings, so either place makes it count.
    const bool main_has_email =
        !db::db_get_setting(*state.main_db, "account_email").value_or(std::string()).empty();
    std::shared_lock guard(state.store_lock);
    std::vector<Account> out;
    for (const auto& account : state.store.accounts)
        if (account.unified &&
            (!account.email.empty() || (account.id == kMainId && main_has_email)))
            out.push_back(account);
    return out;
}

Result<StoreCtx> scope_for(const StoreCtx& ctx, std::optional<std::string_view> id) {
    state::AppState& state = ctx.state;
    auto account = id ? find_account(state, *id) : std::optional<Account>(current_account(ctx));
    if (!account)
        return fail(kNoSuchAccount);
    // Already pinned: the context goes back whole, with the database handle it already holds.
    if (!id && ctx.scope)
        return ctx;
    BRINDLET_TRY_ASSIGN(auto db, account_db(state, *account));
    return StoreCtx{state, AccountScope{std::move(*account), std::move(db)}};
}

} // namespace brindlet::accounts
