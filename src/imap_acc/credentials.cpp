/*
 * Builds the login data for one mail account from its config, the app settings and the secret
 * store. The config's fields are copied first, then the address and user name, and last the proof
 * of identity: a client id with a refresh-token key for Microsoft, a stored password otherwise.
 * The shorter overloads look up the current account or the process-wide store and pass them on to
 * the one routine that does the work.
 */
#include "imap_acc/credentials.h"

#include "accounts/scope.h"
#include "accounts/settings.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"

namespace brindlet::imap_acc {

// The local static is built on the first call, under the language's own lock, so installer and
// readers share one slot whatever the order of static initialisation.
OnceSlot<MsTokenProvider>& ms_token_provider_slot() {
    static OnceSlot<MsTokenProvider> slot;
    return slot;
}

ImapCredentials credentials_of(const ImapConfig& config) {
    ImapCredentials creds;
    creds.imap_host = config.imap_host;
    creds.imap_port = config.imap_port;
    creds.smtp_host = config.smtp_host;
    creds.smtp_port = config.smtp_port;
    creds.username = config.username;
    creds.oauth = config.oauth;
    return creds;
}

Result<ImapCredentials> imap_credentials(state::AppState& state, const Account& account,
                                         std::string_view user_name,
                                         secrets::SecretStore& secrets) {
    if (!account.imap)
        return fail("Dėžutė ne IMAP");
    const ImapConfig& imap = *account.imap;
    ImapCredentials creds = credentials_of(imap);
    creds.email = account.email;
    creds.user_name = std::string(user_name);
    if (imap.oauth == "microsoft") {
        // No built-in application id is committed, so the setting can be the only source.
        auto client_id = accounts::microsoft_client_id(accounts::unscoped(state));
        if (client_id.empty())
            return fail("Nustatymuose įvesk Microsoft Client ID", ErrorKind::auth);
        // Only the key of the refresh token travels on; the token itself is not read here, and
        // `password` stays empty.
        creds.microsoft = MicrosoftLogin{std::move(client_id), secrets::secret_key_for(account)};
        return creds;
    }
    // The same account key serves both logins: here its value is the password, above it names the
    // refresh token.
    auto password = secrets.get_secret(secrets::secret_key_for(account));
    if (!password)
        return fail("Nėra IMAP slaptažodžio – pridėk dėžutę iš naujo", ErrorKind::auth);
    creds.password = std::move(*password);
    return creds;
}

Result<ImapCredentials> imap_credentials(state::AppState& state, const Account& account,
                                         std::string_view user_name) {
    return imap_credentials(state, account, user_name, secrets::process_secrets());
}

Result<ImapCredentials> current_imap_credentials(const accounts::StoreCtx& ctx) {
    return imap_credentials(ctx.state, accounts::current_account(ctx),
                            accounts::current_user_name(ctx));
}

} // namespace brindlet::imap_acc
