// Which mailbox a piece of work acts on, and the accessors to its account and database.
#pragma once

#include "db/db.h"
#include "records/accounts.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::accounts {

// Work pinned to one mailbox keeps its account and database through any switch.
struct AccountScope {
    Account account;
    db::DbHandle db;
};

// Passed down explicitly: a command starts unscoped, and a spawned task is handed only the
// AppState, so a scope never leaks into it.
struct StoreCtx {
    state::AppState& state;
    std::optional<AccountScope> scope;
};

inline StoreCtx unscoped(state::AppState& state) {
    return StoreCtx{state, std::nullopt};
}

// Unscoped, a read-only active database is swapped for a writable one as soon as it opens.
db::DbHandle current_db(const StoreCtx& ctx);
Account current_account(const StoreCtx& ctx);
// A copy of the account with exactly this id, taken under the Store's read lock.
std::optional<Account> find_account(state::AppState& state, std::string_view id);
AccountKind current_account_kind(const StoreCtx& ctx);

// Opens a mailbox's database once and keeps it; "main" is always the main database. On a full
// disk it is kept read-only (and logged), and opened again for writing at a later call once
// that works.
Result<db::DbHandle> account_db(state::AppState& state, const Account& account);
// A database the full disk kept from opening for writing, opened for reading with a log line;
// any other outcome of the open is answered as it is.
Result<db::DbHandle> read_only_on_full_disk(std::string_view id, const std::filesystem::path& path,
                                            const Result<db::DbHandle>& opened);

// "DB klaida: netinkamas duomenų bazės failo vardas" for anything but a bare file name.
Result<std::filesystem::path> account_db_path(const std::filesystem::path& data_dir,
                                              std::string_view db_file);

// Errors: "Tokios dėžutės nėra", the open failure, or the accounts file's save failure.
Status activate_account(state::AppState& state, std::string_view id);

std::vector<Account> list_unified_accounts(state::AppState& state);

// Pins work to the named mailbox ("Tokios dėžutės nėra" when unknown), or without an id to the
// current one.
Result<StoreCtx> scope_for(const StoreCtx& ctx, std::optional<std::string_view> id);

} // namespace brindlet::accounts
