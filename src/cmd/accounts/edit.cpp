/*
 * Edits the account list and the settings kept in each mailbox's own database. Changes to the list
 * happen in memory under the exclusive store lock, which is held until the file is saved, so
 * another writer cannot slip in between. Signature calls instead copy the account under a shared
 * lock and open its database after letting go.
 */
#include "accounts/store.h"
#include "cmd/accounts/accounts.h"
#include "db/settings.h"
#include "db/usage.h"
#include "state/app_state.h"
#include "util/text.h"

#include <algorithm>
#include <mutex>

namespace brindlet::cmd::accounts_cmd {
namespace {

// Returns a copy because a reference into the list could dangle once the lock is released.
Result<Account> copy_of(state::AppState& state, std::string_view id) {
    std::shared_lock lock(state.store_lock);
    for (const Account& account : state.store.accounts)
        if (account.id == id)
            return account;
    return fail("Tokios dėžutės nėra", ErrorKind::not_found);
}

} // namespace

Status set_account_name(state::AppState& state, std::string_view id, std::string_view name) {
    std::unique_lock lock(state.store_lock);
    auto found = std::find_if(state.store.accounts.begin(), state.store.accounts.end(),
                              [&](const Account& a) { return a.id == id; });
    if (found == state.store.accounts.end())
        return fail("Tokios dėžutės nėra", ErrorKind::not_found);
    // A blank name is accepted and stored as empty.
    found->name = std::string(text::trim(name));
    return accounts::save_store(state.store, state.data_dir);
}

Status set_account_sig_default(state::AppState& state, std::string_view id, std::string_view name) {
    BRINDLET_TRY_ASSIGN(Account account, copy_of(state, id));
    BRINDLET_TRY_ASSIGN(db::DbHandle db, accounts::account_db(state, account));
    BRINDLET_TRY(db::db_set_setting(*db, "sig_default", text::trim(name)));
    // Cleared only after the new default is stored, so a failed first write leaves the old
    // signature_html in place.
    return db::db_set_setting(*db, "signature_html", "");
}

Result<std::string> account_sig_default(state::AppState& state, std::string_view id) {
    BRINDLET_TRY_ASSIGN(Account account, copy_of(state, id));
    BRINDLET_TRY_ASSIGN(db::DbHandle db, accounts::account_db(state, account));
    // An unset default and an empty one both read as "".
    return db::db_get_setting(*db, "sig_default").value_or("");
}

Status reorder_accounts(state::AppState& state, const std::vector<std::string>& ids) {
    std::unique_lock lock(state.store_lock);
    // The sort key is the place in `ids`; an account not listed there gets ids.size() and goes
    // last. Accounts main, a, b with ids {b, main} get keys 1, 2, 0 and end as b, main, a.
    const auto key = [&](const Account& account) {
        return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), account.id) -
                                        ids.begin());
    };
    // Stability keeps unlisted accounts, which share one key, in their former order.
    std::stable_sort(state.store.accounts.begin(), state.store.accounts.end(),
                     [&](const Account& a, const Account& b) { return key(a) < key(b); });
    return accounts::save_store(state.store, state.data_dir);
}

Status switch_account(state::AppState& state, std::string_view id) {
    db::flush_ai_usage(*state.main_db);
    return accounts::activate_account(state, id);
}

} // namespace brindlet::cmd::accounts_cmd
