#include "cmd/accounts/google.h"

#include "accounts/account_ops.h"
#include "accounts/scope.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "auth/endpoints.h"
#include "auth/form_post.h"
#include "auth/google_sign_in.h"
#include "auth/google_tokens.h"
#include "calendar/account.h"
#include "cmd/dispatch.h"
#include "db/settings.h"
#include "log/log.h"
#include "platform/app_handle.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/test_env.h"
#include "util/text.h"

#include <fmt/format.h>
#include <mutex>

namespace brindlet::cmd::accounts_cmd {
namespace {

using accounts::unscoped;

// The secret and the cached token of a fresh sign-in; the stored refresh token stays when the
// reply has none.
Status keep_tokens(state::AppState& state, secrets::SecretStore& secrets, const std::string& key,
                   const records::TokenResp& tokens) {
    if (tokens.refresh_token)
        BRINDLET_TRY(secrets.set_secret(key, *tokens.refresh_token));
    auth::cache_google_token(state, key, tokens);
    return {};
}

// A known Gmail address first; an empty "main" only as the fallback, so a signed-out "main"
// never duplicates an address another account holds.
std::optional<std::string> match_gmail(const Store& store, const std::string& email,
                                       const std::string& main_email) {
    for (const Account& account : store.accounts)
        if (account.kind == AccountKind::gmail && !account.email.empty() &&
            text::iequals_ascii(account.email, email))
            return account.id;
    for (const Account& account : store.accounts)
        if (account.kind == AccountKind::gmail && account.id == accounts::kMainId &&
            (main_email.empty() || text::iequals_ascii(main_email, email)))
            return account.id;
    return std::nullopt;
}

// The matched account, or a new one under a free id (listed only once its token is stored).
Account account_for(state::AppState& state, const std::string& email,
                    const std::string& main_email) {
    std::shared_lock lock(state.store_lock);
    if (auto found = match_gmail(state.store, email, main_email))
        for (const Account& account : state.store.accounts)
            if (account.id == *found)
                return account;
    Account account;
    account.id = accounts::next_account_id(state.store, state.data_dir);
    account.kind = AccountKind::gmail;
    account.email = email;
    account.db_file = accounts::account_db_file(account.id);
    return account;
}

// A new identity in the same mailbox: its old mail and sync position go first.
Status wipe_if_other_identity(state::AppState& state, const Account& account,
                              const std::string& email) {
    std::string previous = account.email;
    if (account.id == accounts::kMainId && previous.empty()) {
        BRINDLET_TRY_ASSIGN(auto stored, db::read_setting(*state.main_db, "account_email"));
        previous = stored.value_or("");
    }
    if (previous.empty() || text::iequals_ascii(previous, email))
        return {};
    BRINDLET_TRY_ASSIGN(db::DbHandle db, accounts::account_db(state, account));
    BRINDLET_TRY(db::wipe_mail_tables(*db));
    return db::db_set_setting(*db, "history_id", "");
}

Result<std::string> store_login(state::AppState& state, secrets::SecretStore& secrets,
                                const Account& account, const auth::GoogleSignIn& signed_in) {
    BRINDLET_TRY(wipe_if_other_identity(state, account, signed_in.email));
    BRINDLET_TRY(keep_tokens(state, secrets, secrets::secret_key_for(account), signed_in.tokens));
    BRINDLET_TRY(accounts::set_setting(unscoped(state), "account_email", signed_in.email));
    BRINDLET_TRY(accounts::update_account_email(state, account.id, signed_in.email));
    return signed_in.email;
}

// The token before the entry, so a crash between them leaves at most an unused secret.
Result<std::string> store_added(state::AppState& state, secrets::SecretStore& secrets,
                                const auth::GoogleSignIn& signed_in) {
    BRINDLET_TRY_ASSIGN(auto stored, db::read_setting(*state.main_db, "account_email"));
    const std::string main_email = stored.value_or("");
    const auto adding = accounts::hold_additions();
    const Account account = account_for(state, signed_in.email, main_email);
    const bool listed = accounts::find_account(state, account.id).has_value();
    BRINDLET_TRY(keep_tokens(state, secrets, secrets::secret_key_for(account), signed_in.tokens));
    test_env::kill_point("account_secret");
    if (!listed)
        BRINDLET_TRY(accounts::put_account(state, account));
    test_env::kill_point("account_listed");
    BRINDLET_TRY(accounts::activate_account(state, account.id));
    BRINDLET_TRY(accounts::set_setting(unscoped(state), "account_email", signed_in.email));
    BRINDLET_TRY(accounts::update_account_email(state, account.id, signed_in.email));
    return signed_in.email;
}

// Answers the browser with what the stores gave, then hands the outcome on.
Result<std::string> finish(const GoogleCtx& ctx, auth::GoogleSignIn signed_in,
                           Result<std::string> outcome) {
    auth::finish_sign_in(std::move(signed_in.pending), outcome, *ctx.app.windows);
    return outcome;
}

} // namespace

Result<std::string> login(const GoogleCtx& ctx, bool calendar) {
    const Account account = accounts::current_account(unscoped(ctx.state));
    if (account.kind != AccountKind::gmail)
        return fail("Ši dėžutė ne Gmail");
    BRINDLET_TRY_ASSIGN(
        auth::GoogleSignIn signed_in,
        auth::google_sign_in(ctx.app, ctx.state, ctx.secrets, ctx.runtime, calendar, ctx.env));
    Result<std::string> stored = store_login(ctx.state, ctx.secrets, account, signed_in);
    return finish(ctx, std::move(signed_in), std::move(stored));
}

Result<std::string> calendar_login(const GoogleCtx& ctx,
                                   const std::optional<std::string>& account) {
    auto serving = calendar::calendar_account(unscoped(ctx.state), ctx.secrets, account);
    if (!serving)
        return fail("Kalendoriui reikia prijungtos Gmail paskyros");
    BRINDLET_TRY_ASSIGN(
        auth::GoogleSignIn signed_in,
        auth::google_sign_in(ctx.app, ctx.state, ctx.secrets, ctx.runtime, true, ctx.env));
    Result<std::string> stored = signed_in.email;
    if (!serving->email.empty() && !text::iequals_ascii(serving->email, signed_in.email))
        stored = fail(fmt::format("Prisijunk kaip {} (prisijungta kaip {})", serving->email,
                                  signed_in.email));
    else if (Status kept = keep_tokens(ctx.state, ctx.secrets,
                                       secrets::secret_key_for(serving->account), signed_in.tokens);
             !kept)
        stored = std::move(kept).take_error();
    return finish(ctx, std::move(signed_in), std::move(stored));
}

Result<std::string> add_gmail_account(const GoogleCtx& ctx) {
    BRINDLET_TRY_ASSIGN(
        auth::GoogleSignIn signed_in,
        auth::google_sign_in(ctx.app, ctx.state, ctx.secrets, ctx.runtime, true, ctx.env));
    Result<std::string> stored = store_added(ctx.state, ctx.secrets, signed_in);
    return finish(ctx, std::move(signed_in), std::move(stored));
}

void revoke_google_token(const Account& account, secrets::SecretStore& secrets,
                         const auth::SignInEnv& env) {
    if (account.kind != AccountKind::gmail)
        return;
    const auto refresh = secrets.get_secret(secrets::secret_key_for(account));
    if (!refresh || refresh->empty())
        return;
    const http::Transfer sent = auth::post_form(auth::client_of(env), auth::google_revoke_url(),
                                                {{"token", *refresh}}, std::chrono::seconds(15));
    if (!sent.ok())
        applog::log_line("INFO", "Google grant revoke: no answer; ignored");
}

void register_google_commands() {
    register_handler("login", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(std::string email, login({call.app(), call.state(),
                                                      secrets::process_secrets(), call.runtime()},
                                                     call.opt_bool("calendar").value_or(true)));
        return json_string(email);
    });
    register_handler("calendar_login", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(
            std::string email,
            calendar_login({call.app(), call.state(), secrets::process_secrets(), call.runtime()},
                           call.opt_str("account")));
        return json_string(email);
    });
    register_handler("add_gmail_account", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(std::string email,
                            add_gmail_account({call.app(), call.state(), secrets::process_secrets(),
                                               call.runtime()}));
        return json_string(email);
    });
}

} // namespace brindlet::cmd::accounts_cmd
