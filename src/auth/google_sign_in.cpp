/*
 * Carries one sign-in from the stored client settings to a token reply and an address.
 * google_sign_in opens the listener first, because the redirect URI needs its port, then sends the
 * browser to the authorize URL and blocks until the redirect arrives. exchange_code trades the
 * code for tokens, and profile_address spends the new access token on the profile request.
 * Verifier and redirect URI are used for both the authorize URL and the exchange and must stay the
 * same in both.
 */
#include "auth/google_sign_in.h"

#include "accounts/settings.h"
#include "auth/endpoints.h"
#include "auth/form_post.h"
#include "auth/random_token.h"
#include "db/settings.h"
#include "gmail/api_base.h"
#include "gmail/request.h"
#include "platform/app_handle.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brindlet::auth {
namespace {

// Holds references only, so the strings must outlive the exchange_code call.
struct Exchange {
    const accounts::GoogleClient& client;
    const std::string& code;
    const std::string& verifier;
    const std::string& redirect_uri;
};

Result<records::TokenResp> exchange_code(const Exchange& exchange, const SignInEnv& env) {
    url::FormPairs form{{"client_id", exchange.client.id}};
    if (!exchange.client.secret.empty())
        form.emplace_back("client_secret", exchange.client.secret);
    form.emplace_back("code", exchange.code);
    // The token endpoint hashes the verifier and compares it with the code_challenge from the
    // authorize URL.
    form.emplace_back("code_verifier", exchange.verifier);
    form.emplace_back("grant_type", "authorization_code");
    form.emplace_back("redirect_uri", exchange.redirect_uri);
    const http::Transfer transfer =
        post_form(client_of(env), google_token_url(), form, env.token_limit);
    if (!transfer.ok())
        return transfer.error();
    if (transfer.response.status < 200 || transfer.response.status > 299)
        return fail(fmt::format("Nepavyko gauti Google rakto: {}", body_text(transfer.response)),
                    ErrorKind::status, transfer.response.status);
    return records::read_text<records::TokenResp>(transfer.response.body);
}

Result<std::string> profile_address(const std::string& token, Runtime& runtime,
                                    const SignInEnv& env) {
    const std::string base = gmail::gmail_api_base();
    gmail::GmailApi api(base, client_of(env), runtime);
    BRINDLET_TRY_ASSIGN(nlohmann::json profile, api.gmail_get_json(token, base + "/profile"));
    // find on a JSON value that is no object gives end(), so it may run before the is_object test.
    // A missing or non-string address is a success with an empty string, not an error.
    auto address = profile.find("emailAddress");
    if (!profile.is_object() || address == profile.end() || !address->is_string())
        return std::string();
    return address->get<std::string>();
}

} // namespace

Result<GoogleSignIn> google_sign_in(platform::AppHandle& app, state::AppState& state,
                                    secrets::SecretStore& secrets, Runtime& runtime, bool calendar,
                                    const SignInEnv& env) {
    const accounts::GoogleClient client =
        accounts::google_client(accounts::unscoped(state), secrets);
    if (client.id.empty() || client.secret.empty())
        return fail("Nustatymuose įvesk Google Client ID ir Client Secret");
    const std::string lang = db::db_get_setting(*state.main_db, "ui_lang").value_or("");
    const std::string scope =
        calendar ? fmt::format("{} {}", kGmailScope, kCalendarScope) : std::string(kGmailScope);
    // Must be bound before the browser opens, or the redirect could arrive with no listener.
    BRINDLET_TRY_ASSIGN(Listener listener, Listener::open());
    const std::string redirect_uri = fmt::format("http://127.0.0.1:{}", listener.port());
    const std::string verifier = random_token(64);
    const std::string expected_state = random_token(24);
    // Offline access together with the consent prompt makes Google issue a refresh token even if
    // the user has agreed before.
    const std::string authorize = google_authorize_url() + "?" +
                                  url::form_serialize({{"client_id", client.id},
                                                       {"redirect_uri", redirect_uri},
                                                       {"response_type", "code"},
                                                       {"scope", scope},
                                                       {"code_challenge", pkce_challenge(verifier)},
                                                       {"code_challenge_method", "S256"},
                                                       {"access_type", "offline"},
                                                       {"prompt", "consent"},
                                                       {"state", expected_state}});
    if (Status opened = app.opener->open_url(authorize); !opened)
        return fail(fmt::format("Nepavyko atidaryti naršyklės: {}", opened.error()));
    BRINDLET_TRY_ASSIGN(OAuthRedirect redirect,
                        wait_oauth_redirect(std::move(listener), expected_state, lang, "Google",
                                            env.redirect_limit));
    auto tokens = exchange_code({client, redirect.code, verifier, redirect_uri}, env);
    // A failed exchange becomes the address's failure, so the single branch below answers the
    // browser for both steps.
    Result<std::string> address = tokens ? profile_address(tokens->access_token, runtime, env)
                                         : Result<std::string>(tokens.failure());
    if (!address) {
        // Runs before take_error, which moves the error out of address.
        finish_sign_in(std::move(redirect.pending), address, *app.windows);
        return std::move(address).take_error();
    }
    // The redirect leaves here unanswered, so the browser keeps waiting until the caller settles
    // it.
    return GoogleSignIn{std::move(*tokens), std::move(*address), std::move(redirect.pending)};
}

} // namespace brindlet::auth
