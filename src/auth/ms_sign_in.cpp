/*
 * Signs in a typed Microsoft address and adds or updates its IMAP mailbox. microsoft_sign_in
 * obtains the code through the loopback redirect, signed_in trades it for tokens and accepts them
 * when the claims list the typed address, and store_signed_in probes the mailbox before it writes
 * anything lasting. The writes then run in a fixed order: refresh token, cached access token,
 * account entry, active account, setting. The browser is answered after that, so its page can
 * reflect the final result.
 */
#include "auth/ms_sign_in.h"

#include "accounts/account_ops.h"
#include "accounts/scope.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "auth/claims.h"
#include "auth/endpoints.h"
#include "auth/form_post.h"
#include "auth/ms_tokens.h"
#include "auth/random_token.h"
#include "db/settings.h"
#include "imap_acc/smtp.h"
#include "ms_auth/token_cache.h"
#include "platform/app_handle.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/test_env.h"
#include "util/text.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>

namespace brindlet::auth {
namespace {

// Borrowed strings that must outlive the exchange. No client secret is among them; the PKCE
// verifier ties the code to this sign-in.
struct Exchange {
    const std::string& client_id;
    const std::string& code;
    const std::string& verifier;
    const std::string& redirect_uri;
};

struct SignedIn {
    records::MsToken tokens;
    MsClaims claims;
};

Result<records::MsToken> exchange_code(const Exchange& exchange, const SignInEnv& env) {
    const http::Transfer transfer = post_form(client_of(env), ms_token_url(),
                                              {{"client_id", exchange.client_id},
                                               {"code", exchange.code},
                                               {"code_verifier", exchange.verifier},
                                               {"grant_type", "authorization_code"},
                                               {"redirect_uri", exchange.redirect_uri},
                                               {"scope", kMsScope}},
                                              env.token_limit);
    if (!transfer.ok())
        return transfer.error();
    const http::Response& response = transfer.response;
    if (response.status < 200 || response.status > 299)
        return fail(fmt::format("Nepavyko gauti Microsoft rakto: {}",
                                parse_token_error(body_text(response))),
                    ErrorKind::status, response.status);
    return records::read_text<records::MsToken>(response.body);
}

// The tokens and the claims of the code, when the claims vouch for the typed address.
Result<SignedIn> signed_in(const Exchange& exchange, const std::string& typed,
                           const SignInEnv& env) {
    BRINDLET_TRY_ASSIGN(records::MsToken tokens, exchange_code(exchange, env));
    // A reply without an id_token is passed on as an empty string. The typed address arrives
    // trimmed and in lower case and is compared exactly below, so the claims must list theirs in
    // lower case to match.
    BRINDLET_TRY_ASSIGN(MsClaims claims, ms_id_token_claims(tokens.id_token.value_or("")));
    // The typed address becomes the mailbox's sender; only Microsoft's word admits it.
    if (std::find(claims.addresses.begin(), claims.addresses.end(), typed) ==
        claims.addresses.end())
        return fail(fmt::format("Prisijunk kaip {} (prisijungta kaip {})", typed, claims.email),
                    ErrorKind::auth);
    return SignedIn{std::move(tokens), std::move(claims)};
}

// The login name is the claims' own email, not the typed address, which may be an alias. Personal
// and work accounts differ here in the SMTP host alone.
ImapConfig config_of(const MsClaims& claims) {
    return {.imap_host = kMsImapHost,
            .imap_port = 993,
            .smtp_host = claims.consumer ? kMsSmtpPersonal : kMsSmtpWork,
            .smtp_port = 587,
            .username = claims.email,
            .oauth = "microsoft"};
}

// Compares the login name, not the mailbox's email, so signing in under a second alias of one
// account finds the same mailbox instead of adding another.
bool is_existing(const Account& account, const std::string& address) {
    return account.kind == AccountKind::imap && account.imap &&
           account.imap->oauth == "microsoft" &&
           text::iequals_ascii(account.imap->username, address);
}

// The probe key's cache entry lives only as long as the probe.
class ProbeKey {
public:
    // The random suffix keeps two probes at the same time from sharing, and dropping, one entry.
    explicit ProbeKey(const records::MsToken& tokens) : key_("ms_probe:" + random_token(8)) {
        cache_ms_token(key_, tokens);
    }
    ~ProbeKey() { ms_auth::drop_cached_ms_token(key_); }
    // A copy's destructor would drop the cache entry while the original still needs it.
    ProbeKey(const ProbeKey&) = delete;
    ProbeKey& operator=(const ProbeKey&) = delete;
    const std::string& key() const { return key_; }

private:
    std::string key_;
};

Status probe(Runtime& runtime, const ImapConfig& config, const std::string& typed,
             const std::string& client_id, const records::MsToken& tokens) {
    // Must live until the probe returns, because the credentials carry the cache key and not the
    // token itself.
    const ProbeKey key(tokens);
    imap_acc::ImapCredentials creds = imap_acc::credentials_of(config);
    // The typed address is not part of config, which knows just the claims' email.
    creds.email = typed;
    creds.microsoft = imap_acc::MicrosoftLogin{client_id, key.key()};
    return imap_acc::probe_imap_account(runtime, creds);
}

// The listed Microsoft mailbox of the address, or a new one under a free id.
std::optional<Account> listed_account(state::AppState& state, const MsClaims& claims) {
    // The account is returned as a copy, since a reference into the store would be unprotected
    // once the lock is released.
    std::shared_lock lock(state.store_lock);
    for (const Account& account : state.store.accounts)
        if (is_existing(account, claims.email))
            return account;
    return std::nullopt;
}

Account new_account(state::AppState& state, const std::string& typed, const MsClaims& claims,
                    const ImapConfig& config) {
    // The id is picked but not reserved, and the lock ends with this function. The caller must
    // therefore hold accounts::hold_additions() until put_account has run, or two sign-ins could
    // pick the same id.
    std::shared_lock lock(state.store_lock);
    Account account;
    account.id = accounts::next_account_id(state.store, state.data_dir);
    account.kind = AccountKind::imap;
    account.email = typed;
    account.name = claims.name;
    account.db_file = accounts::account_db_file(account.id);
    account.imap = config;
    return account;
}

// The refresh token before the entry: a crash between them leaves at most an unused secret.
Result<std::string> store_signed_in(state::AppState& state, secrets::SecretStore& secrets,
                                    Runtime& runtime, const std::string& typed,
                                    const std::string& client_id, const SignedIn& done) {
    // Checked before the probe: without a refresh token the mailbox would stop working when the
    // access token expires.
    if (!done.tokens.refresh_token || done.tokens.refresh_token->empty())
        return fail("Microsoft negrąžino ilgalaikio rakto – bandyk dar kartą", ErrorKind::auth);
    const ImapConfig config = config_of(done.claims);
    // Runs before additions are held, so slow mail servers don't hold up other additions. A failed
    // probe leaves the stored accounts and secrets untouched.
    BRINDLET_TRY(probe(runtime, config, typed, client_id, done.tokens));
    const auto adding = accounts::hold_additions();
    // Looked up after additions are held, so a mailbox added during the probe is found and
    // updated, not added twice.
    const std::optional<Account> listed = listed_account(state, done.claims);
    const Account account = listed ? *listed : new_account(state, typed, done.claims, config);
    // For a listed mailbox this is its existing key, so the new refresh token replaces the old
    // one.
    const std::string key = secrets::secret_key_for(account);
    BRINDLET_TRY(secrets.set_secret(key, *done.tokens.refresh_token));
    // Lets the first use of the mailbox take this access token instead of asking for another.
    cache_ms_token(key, done.tokens);
    // Marks the gap described above: the secret is stored, the account not yet listed.
    test_env::kill_point("account_secret");
    BRINDLET_TRY(listed ? accounts::update_microsoft_account(state, account.id, config, typed,
                                                             done.claims.name)
                        : accounts::put_account(state, account));
    test_env::kill_point("account_listed");
    // Nothing is rolled back from here on. If this or the next step fails, the account stays
    // listed, and a repeated sign-in finds it through listed_account and updates it.
    BRINDLET_TRY(accounts::activate_account(state, account.id));
    BRINDLET_TRY(accounts::set_setting(accounts::unscoped(state), "account_email", typed));
    return typed;
}

} // namespace

Result<std::string> microsoft_sign_in(platform::AppHandle& app, state::AppState& state,
                                      secrets::SecretStore& secrets, Runtime& runtime,
                                      std::string_view typed_text, const SignInEnv& env) {
    // Normalised once, because this form is compared with the claims, sent as login_hint and
    // stored as the mailbox's email.
    const std::string typed = text::to_lower(text::trim(typed_text));
    if (!is_valid_email(typed))
        return fail("Neteisingas el. pašto adresas");
    // No built-in application id is committed, so the setting may be the only source.
    const std::string client_id = accounts::microsoft_client_id(accounts::unscoped(state));
    if (client_id.empty())
        return fail("Nustatymuose įvesk Microsoft Client ID");
    const std::string lang = db::db_get_setting(*state.main_db, "ui_lang").value_or("");
    BRINDLET_TRY_ASSIGN(Listener listener, Listener::open());
    // Microsoft ignores the port when it matches a localhost redirect, so a port picked for each
    // sign-in is accepted.
    const std::string redirect_uri = fmt::format("http://localhost:{}", listener.port());
    const std::string verifier = random_token(64);
    const std::string expected_state = random_token(24);
    // response_mode query puts the code where the loopback server can read it; a URL fragment
    // never leaves the browser. login_hint only suggests the address and the user may pick another
    // account, which is why signed_in checks the claims.
    const std::string authorize = ms_authorize_url() + "?" +
                                  url::form_serialize({{"client_id", client_id},
                                                       {"redirect_uri", redirect_uri},
                                                       {"response_type", "code"},
                                                       {"response_mode", "query"},
                                                       {"scope", kMsScope},
                                                       {"code_challenge", pkce_challenge(verifier)},
                                                       {"code_challenge_method", "S256"},
                                                       {"prompt", "select_account"},
                                                       {"state", expected_state},
                                                       {"login_hint", typed}});
    // Returning here destroys the listener, which stops the server and joins its thread.
    if (Status opened = app.opener->open_url(authorize); !opened)
        return fail(fmt::format("Nepavyko atidaryti naršyklės: {}", opened.error()));
    BRINDLET_TRY_ASSIGN(OAuthRedirect redirect,
                        wait_oauth_redirect(std::move(listener), expected_state, lang, "Microsoft",
                                            env.redirect_limit));
    Result<SignedIn> done =
        signed_in({client_id, redirect.code, verifier, redirect_uri}, typed, env);
    // A failure of signed_in is carried into stored, so the one finish_sign_in call below serves
    // success and failure alike.
    Result<std::string> stored =
        done ? store_signed_in(state, secrets, runtime, typed, client_id, *done)
             : Result<std::string>(done.failure());
    // Comes after the stores, so the browser isn't told of success before the mailbox is saved.
    finish_sign_in(std::move(redirect.pending), stored, *app.windows);
    return stored;
}

} // namespace brindlet::auth
