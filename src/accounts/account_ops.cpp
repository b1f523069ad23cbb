/*
 * Changes single accounts in the in-memory store and writes the store back after each change. The
 * update functions hand a small lambda to one shared template, which does the locking, the lookup
 * and the save; put_account follows the same pattern but appends when the id is unknown. Additions
 * have a mutex of their own, and the clean-up of leftover secrets takes it before it reads the
 * ids.
 */
#include "accounts/account_ops.h"

#include "accounts/store.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/text.h"

#include <algorithm>
#include <set>

namespace brindlet::accounts {

namespace {

// The lock spans both the change and the save, so no other holder of store_lock sees or saves a
// half-made change. The callable runs under that lock and must not take it again.
template <class Change>
Status update(state::AppState& state, std::string_view id, Change&& change) {
    std::unique_lock guard(state.store_lock);
    for (auto& account : state.store.accounts) {
        if (account.id == id) {
            change(account);
            break;
        }
    }
    return save_store(state.store, state.data_dir);
}

} // namespace

Status update_account_email(state::AppState& state, std::string_view id, std::string_view email) {
    return update(state, id, [&](Account& a) { a.email = email; });
}

Status clear_account_email(state::AppState& state, std::string_view id) {
    return update(state, id, [](Account& a) { a.email.clear(); });
}

Status clear_account_identity(state::AppState& state, std::string_view id) {
    return update(state, id, [](Account& a) {
        a.email.clear();
        a.name.clear();
    });
}

Status update_account_color(state::AppState& state, std::string_view id, std::string_view color) {
    return update(state, id, [&](Account& a) { a.color = color; });
}

Status update_account_unified(state::AppState& state, std::string_view id, bool unified) {
    return update(state, id, [&](Account& a) { a.unified = unified; });
}

Status update_microsoft_account(state::AppState& state, std::string_view id, const ImapConfig& imap,
                                std::string_view email, std::string_view name) {
    return update(state, id, [&](Account& a) {
        a.imap = imap;
        a.email = email;
        if (text::trim(a.name).empty())
            a.name = name;
    });
}

std::unique_lock<std::mutex> hold_additions() {
    static std::mutex additions;
    return std::unique_lock(additions);
}

Status put_account(state::AppState& state, const Account& account) {
    std::unique_lock guard(state.store_lock);
    auto& list = state.store.accounts;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Account& a) { return a.id == account.id; });
    if (it != list.end())
        *it = account;
    else
        list.push_back(account);
    return save_store(state.store, state.data_dir);
}

void drop_unused_secrets(state::AppState& state, secrets::SecretStore& secrets) {
    // With additions held off, a secret written just before its entry can't be mistaken for a
    // leftover.
    const auto adding = hold_additions();
    // The ids are copied so that the store lock is released before the secret store is called.
    std::set<std::string, std::less<>> listed;
    {
        std::shared_lock guard(state.store_lock);
        for (const Account& account : state.store.accounts)
            listed.insert(account.id);
    }
    secrets.drop_unused([&](std::string_view key) {
        // A key that yields no account id is kept, whatever accounts exist.
        const auto id = secrets::account_id_of(key);
        return id && !listed.contains(*id);
    });
}

} // namespace brindlet::accounts
