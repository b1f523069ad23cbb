/*
 * Serves Google access tokens from state.token_cache and trades the stored refresh token for a new
 * one when an entry is missing or close to expiry. google_access_token does the work;
 * gmail_access_token first turns the current account into a client and a key, and ContextTokens
 * and the mailbox slots are thin adapters. Cache access happens under token_cache_lock, which
 * stays held during a refresh, so callers with other keys wait for it too.
 */
#include "auth/google_tokens.h"

#include "auth/endpoints.h"
#include "auth/form_post.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"

#include <fmt/format.h>

namespace brindlet::auth {
namespace {

// An entry expiring at 1,000,000 ms is reused while the clock is below 880,000; at exactly 880,000
// it is refreshed.
constexpr std::int64_t kReuseMarginMs = 120'000;

// The form of a refresh; the secret is left out only when it is empty.
url::FormPairs refresh_form(const accounts::GoogleClient& client, const std::string& refresh) {
    url::FormPairs form{{"client_id", client.id}};
    if (!client.secret.empty())
        form.emplace_back("client_secret", client.secret);
    form.emplace_back("refresh_token", refresh);
    form.emplace_back("grant_type", "refresh_token");
    return form;
}

// Called with the cache lock held.
Result<std::string> refresh(state::AppState& state, const accounts::GoogleClient& client,
                            const std::string& key, secrets::SecretStore& secrets,
                            const TokenEnv& env) {
    const std::optional<std::string> stored = secrets.get_secret(key);
    if (!stored || stored->empty())
        return fail("Neprisijungta prie Gmail", ErrorKind::signed_out);
    const http::Transfer transfer =
        post_form(client_of(env), google_token_url(), refresh_form(client, *stored), env.limit);
    if (!transfer.ok())
        return transfer.error();
    const http::Response& response = transfer.response;
    if (response.status < 200 || response.status > 299)
        return fail(fmt::format("Nepavyko atnaujinti Gmail prisijungimo – prisijunk iš naujo. ({})",
                                body_text(response)),
                    ErrorKind::auth, response.status);
    BRINDLET_TRY_ASSIGN(records::TokenResp reply,
                        records::read_text<records::TokenResp>(response.body));
    // Written directly, because cache_google_token would take the lock that the caller already
    // holds. The clock is read after the reply, so the lifetime counts from its arrival.
    state.token_cache[key] =
        state::CachedToken{reply.access_token, expiry_ms(wall_ms(env), reply.expires_in)};
    return reply.access_token;
}

} // namespace

Result<std::string> google_access_token(state::AppState& state,
                                        const accounts::GoogleClient& client,
                                        const std::string& key, secrets::SecretStore& secrets,
                                        const TokenEnv& env) {
    // Held across the refresh so concurrent callers of one key cause one request. Lock order:
    // token cache, then the secret store.
    std::lock_guard lock(state.token_cache_lock);
    if (auto found = state.token_cache.find(key); found != state.token_cache.end()) {
        if (wall_ms(env) + kReuseMarginMs < found->second.expires_at_ms)
            return found->second.access_token;
    }
    return refresh(state, client, key, secrets, env);
}

Result<std::string> gmail_access_token(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets,
                                       const TokenEnv& env) {
    const Account account = accounts::current_account(ctx);
    // Refused before the client settings and the secret key are looked up.
    if (account.kind == AccountKind::imap)
        return fail("Ši dėžutė ne Gmail");
    return google_access_token(ctx.state, accounts::google_client(ctx, secrets),
                               secrets::secret_key_for(account), secrets, env);
}

void cache_google_token(state::AppState& state, const std::string& key,
                        const records::TokenResp& reply, const TokenEnv& env) {
    // Built before locking, so the lock covers just the map write.
    state::CachedToken entry{reply.access_token, expiry_ms(wall_ms(env), reply.expires_in)};
    std::lock_guard lock(state.token_cache_lock);
    state.token_cache[key] = std::move(entry);
}

void forget_google_token(state::AppState& state, const std::string& key) {
    // Erasing an absent key does nothing. The stored refresh token stays, so the next request for
    // the key refreshes.
    std::lock_guard lock(state.token_cache_lock);
    state.token_cache.erase(key);
}

Result<std::string> ContextTokens::gmail_access_token() {
    // The auth:: prefix is needed: the bare name would find this member function.
    return auth::gmail_access_token(ctx_, secrets_);
}

void install_google_tokens(state::AppState& state) {
    // The slots refer to state, which also contains them, so they must not be copied to anything
    // that outlives it. The client is looked up on each call, not captured once.
    state.mailbox.google_token = [&state](const std::string& key) {
        return google_access_token(
            state, accounts::google_client(accounts::unscoped(state), secrets::process_secrets()),
            key, secrets::process_secrets());
    };
    state.mailbox.forget_google_token = [&state](const std::string& key) {
        forget_google_token(state, key);
    };
}

} // namespace brindlet::auth
