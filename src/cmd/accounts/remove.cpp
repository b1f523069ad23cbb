#include "accounts/account_ops.h"
#include "accounts/scope.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "auth/google_tokens.h"
#include "cmd/accounts/accounts.h"
#include "cmd/accounts/google.h"
#include "db/settings.h"
#include "log/log.h"
#include "ms_auth/token_cache.h"
#include "platform/app_handle.h"
#include "platform/linux/restarter.h"
#include "secrets/secret_store.h"
#include "shell/scratch.h"
#include "state/app_state.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>

namespace brindlet::cmd::accounts_cmd {
namespace {

namespace fs = std::filesystem;

// The grant, the secret and both cached tokens of the account.
void drop_credentials(state::AppState& state, secrets::SecretStore& secrets,
                      const Account& account) {
    revoke_google_token(account, secrets);
    const std::string key = secrets::secret_key_for(account);
    secrets.delete_secret(key);
    auth::forget_google_token(state, key);
    ms_auth::drop_cached_ms_token(key);
}

void forget_db(state::AppState& state, const std::string& id) {
    std::lock_guard lock(state.account_dbs_lock);
    state.account_dbs.erase(id);
}

// The database files of a removed account: only a bare name in the data folder that no
// remaining account (nor the main database) names.
void delete_db_files(state::AppState& state, const Account& removed) {
    auto path = accounts::account_db_path(state.data_dir, removed.db_file);
    bool shared = removed.db_file == accounts::kMainDbFile;
    {
        std::shared_lock lock(state.store_lock);
        shared =
            shared || std::any_of(state.store.accounts.begin(), state.store.accounts.end(),
                                  [&](const Account& a) { return a.db_file == removed.db_file; });
    }
    if (!path || shared) {
        applog::log_line("INFO",
                         fmt::format("Dėžutė {}: duomenų bazės failas paliktas", removed.id));
        return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        fs::remove(fs::path(path->string() + suffix), ignored);
    }
}

Status empty_main(state::AppState& state, secrets::SecretStore& secrets, const Account& main) {
    drop_credentials(state, secrets, main);
    BRINDLET_TRY_ASSIGN(db::DbHandle db, accounts::account_db(state, main));
    BRINDLET_TRY(db::wipe_mail_tables(*db));
    BRINDLET_TRY(db::db_set_setting(*db, "history_id", ""));
    BRINDLET_TRY(db::db_set_setting(*state.main_db, "account_email", ""));
    BRINDLET_TRY(accounts::clear_account_identity(state, main.id));
    if (accounts::current_account(accounts::unscoped(state)).id != accounts::kMainId)
        return {};
    std::optional<std::string> next;
    {
        std::shared_lock lock(state.store_lock);
        for (const Account& account : state.store.accounts)
            if (account.id != accounts::kMainId && !account.email.empty()) {
                next = account.id;
                break;
            }
    }
    return next ? accounts::activate_account(state, *next) : Status{};
}

} // namespace

Status remove_account_data(state::AppState& state, secrets::SecretStore& secrets,
                           std::string_view id) {
    std::optional<Account> account = accounts::find_account(state, id);
    if (!account)
        return fail("Tokios dėžutės nėra", ErrorKind::not_found);
    if (account->id == accounts::kMainId)
        return empty_main(state, secrets, *account);
    drop_credentials(state, secrets, *account);
    if (accounts::current_account(accounts::unscoped(state)).id == account->id)
        BRINDLET_TRY(accounts::activate_account(state, accounts::kMainId));
    forget_db(state, account->id);
    {
        std::unique_lock lock(state.store_lock);
        std::erase_if(state.store.accounts, [&](const Account& a) { return a.id == id; });
        BRINDLET_TRY(accounts::save_store(state.store, state.data_dir));
    }
    delete_db_files(state, *account);
    return {};
}

Status delete_all_data(platform::AppHandle& app, state::AppState& state,
                       secrets::SecretStore& secrets, const std::vector<std::string>& argv) {
    std::vector<Account> copy;
    {
        std::shared_lock lock(state.store_lock);
        copy = state.store.accounts;
    }
    for (const Account& account : copy) {
        revoke_google_token(account, secrets);
        auth::forget_google_token(state, secrets::secret_key_for(account));
    }
    // Before anything else goes: telling the user everything is gone while tokens stay on disk
    // would be a lie, and the log must stay to say why.
    if (Status cleared = secrets.clear_secrets(); !cleared)
        return fail(fmt::format("Nepavyko ištrinti raktų: {}", cleared.error()));
    for (const Account& account : copy) {
        auto db = accounts::account_db(state, account);
        if (db)
            BRINDLET_TRY(db::wipe_database(**db));
    }
    {
        std::unique_lock lock(state.store_lock);
        std::erase_if(state.store.accounts,
                      [](const Account& a) { return a.id != accounts::kMainId; });
        for (Account& account : state.store.accounts)
            account.email.clear();
        state.store.active = accounts::kMainId;
        BRINDLET_TRY(accounts::save_store(state.store, state.data_dir));
    }
    for (const Account& account : copy) {
        if (account.id == accounts::kMainId)
            continue;
        forget_db(state, account.id);
        delete_db_files(state, account);
    }
    // Both: the live folders go too, not only the retired ones.
    shell::retire_scratch_folders();
    shell::cleanup_temp_folders();
    std::error_code ignored;
    fs::remove(state.data_dir / "brindlet.log", ignored);
    fs::remove(state.data_dir / "brindlet.old.log", ignored);
    BRINDLET_TRY_ASSIGN(fs::path program, platform::linux_desktop::executable_path());
    app.restarter->restart(program, argv); // ends the process
    return {};
}

} // namespace brindlet::cmd::accounts_cmd
