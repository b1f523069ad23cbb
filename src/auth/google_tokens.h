// Google access tokens: one cache in AppState, one refresh at a time, keyed by the account's
// secret key.
#pragma once

#include "accounts/scope.h"
#include "accounts/settings.h"
#include "auth/token_env.h"
#include "gmail/attachments.h"
#include "records/tokens.h"
#include "util/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace brindlet::secrets {
class SecretStore;
}
namespace brindlet::state {
struct AppState;
}

namespace brindlet::auth {

// The token for the key: the cached one while more than 120 s of it remain, else one refresh
// under the cache lock (held across the request; the secret store's lock is taken inside it).
// Errors: "Neprisijungta prie Gmail", "Tinklo klaida: {}", "Nepavyko atnaujinti Gmail
// prisijungimo – prisijunk iš naujo. ({})" and the reply's decoding error; the cache and the
// stored refresh token are left as they were.
Result<std::string> google_access_token(state::AppState& state,
                                        const accounts::GoogleClient& client,
                                        const std::string& key, secrets::SecretStore& secrets,
                                        const TokenEnv& env = {});

// The current account's token; "Ši dėžutė ne Gmail" for an IMAP account, nothing read.
Result<std::string> gmail_access_token(const accounts::StoreCtx& ctx, secrets::SecretStore& secrets,
                                       const TokenEnv& env = {});

// Stores the reply's access token with its expiry (now + expires_in, capped), replacing the
// key's entry.
void cache_google_token(state::AppState& state, const std::string& key,
                        const records::TokenResp& reply, const TokenEnv& env = {});
void forget_google_token(state::AppState& state, const std::string& key);

// gmail_access_token of a context, for the Gmail code's provider interface.
class ContextTokens final : public gmail::GmailTokenProvider {
public:
    ContextTokens(accounts::StoreCtx ctx, secrets::SecretStore& secrets)
        : ctx_(std::move(ctx)), secrets_(secrets) {}
    Result<std::string> gmail_access_token() override;

private:
    accounts::StoreCtx ctx_;
    secrets::SecretStore& secrets_;
};

// Fills the mailbox slots google_token and forget_google_token over the process secrets.
void install_google_tokens(state::AppState& state);

} // namespace brindlet::auth
