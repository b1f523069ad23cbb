#include "accounts/account_ops.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "auth/google_tokens.h"
#include "cmd/accounts/accounts.h"
#include "cmd/accounts/google.h"
#include "db/counts.h"
#include "db/settings.h"
#include "gmail/api_base.h"
#include "gmail/ops.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/bounded_gather.h"
#include "util/http.h"
#include "util/text.h"

#include <mutex>

namespace brindlet::cmd::accounts_cmd {
namespace {

std::int64_t local_count(state::AppState& state, const Account& account) {
    auto db = accounts::account_db(state, account);
    return db ? db::unread_inbox_thread_count(**db) : 0;
}

bool hex_colour(std::string_view colour) {
    if (colour.size() != 7 || colour[0] != '#')
        return false;
    return colour.substr(1).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

} // namespace

std::string list_accounts(state::AppState& state) {
    // Read before the Store lock, never inside it.
    const std::string legacy = db::db_get_setting(*state.main_db, "account_email").value_or("");
    AccountList list;
    std::shared_lock lock(state.store_lock);
    list.active = state.store.active;
    for (const Account& account : state.store.accounts) {
        if (account.id == accounts::kMainId && legacy.empty() && state.store.accounts.size() >= 2)
            continue;
        list.accounts.push_back(account_view(account, legacy));
    }
    return account_list_json(list);
}

std::vector<std::pair<std::string, std::int64_t>> accounts_unread(state::AppState& state,
                                                                  secrets::SecretStore& secrets,
                                                                  Runtime& runtime,
                                                                  std::chrono::milliseconds limit) {
    std::vector<Account> copy;
    std::string active;
    {
        std::shared_lock lock(state.store_lock);
        copy = state.store.accounts;
        active = state.store.active;
    }
    const accounts::GoogleClient client =
        accounts::google_client(accounts::unscoped(state), secrets);
    const std::string base = gmail::gmail_api_base();
    const std::size_t lanes = copy.size();
    return bounded_gather(runtime, std::move(copy), lanes, [&](const Account& account) {
        std::pair<std::string, std::int64_t> count{account.id, 0};
        if (account.id == active || account.kind == AccountKind::imap) {
            count.second = local_count(state, account);
            return count;
        }
        auto token =
            auth::google_access_token(state, client, secrets::secret_key_for(account), secrets);
        gmail::GmailApi api(base, http::shared_client(), runtime);
        api.set_deadline(limit);
        auto remote =
            token ? gmail::gmail_inbox_unread(api, *token) : Result<std::int64_t>(token.failure());
        count.second = remote ? *remote : local_count(state, account);
        return count;
    });
}

Status set_account_color(state::AppState& state, std::string_view id, std::string_view color) {
    const std::string_view trimmed = text::trim(color);
    if (!trimmed.empty() && !hex_colour(trimmed))
        return fail("Neteisinga spalva");
    return accounts::update_account_color(state, id, trimmed);
}

Status logout(state::AppState& state, secrets::SecretStore& secrets) {
    const Account account = accounts::current_account(accounts::unscoped(state));
    if (account.id != accounts::kMainId)
        return remove_account_data(state, secrets, account.id);
    revoke_google_token(account, secrets);
    const std::string key = secrets::secret_key_for(account);
    secrets.delete_secret(key);
    auth::forget_google_token(state, key);
    const accounts::StoreCtx ctx = accounts::unscoped(state);
    BRINDLET_TRY(db::wipe_mail_tables(*accounts::current_db(ctx)));
    BRINDLET_TRY(accounts::set_setting(ctx, "history_id", ""));
    BRINDLET_TRY(accounts::set_setting(ctx, "account_email", ""));
    return accounts::clear_account_email(state, account.id);
}

} // namespace brindlet::cmd::accounts_cmd
