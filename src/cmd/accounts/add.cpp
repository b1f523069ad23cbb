/*
 * Adds a password mailbox, or renews the listed one of the same address, in steps that stop at the
 * first failure. The typed values become an ImapConfig, which is probed before anything is stored.
 * The account is then chosen, its secret and entry are written, and it is made active. Completed
 * steps are not rolled back, so their order decides what a failure leaves behind.
 */
#include "accounts/account_ops.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "cmd/accounts/accounts.h"
#include "imap_acc/credentials.h"
#include "imap_acc/smtp.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/test_env.h"
#include "util/text.h"

#include <mutex>

namespace brindlet::cmd::accounts_cmd {
namespace {

ImapConfig config_of(const ImapInput& input, const std::string& email) {
    ImapConfig config;
    config.imap_host = std::string(text::trim(input.imap_host));
    config.imap_port = input.imap_port;
    config.smtp_host = std::string(text::trim(input.smtp_host));
    config.smtp_port = input.smtp_port;
    config.username = std::string(text::trim(input.username));
    // A blank user name means the server expects the whole address as the login.
    if (config.username.empty())
        config.username = email;
    return config;
}

imap_acc::ImapCredentials probe_credentials(const ImapConfig& config, const ImapInput& input,
                                            const std::string& email) {
    imap_acc::ImapCredentials creds = imap_acc::credentials_of(config);
    // Set by hand because the config carries no password; it is not trimmed, since blanks may
    // belong to it.
    creds.password = input.password; // as typed
    creds.email = email;
    creds.user_name = input.name;
    return creds;
}

// The listed password mailbox of this address, updated; else a new one under a free id.
Account account_for(state::AppState& state, const ImapConfig& config, const std::string& email,
                    const std::string& name) {
    // A shared lock is enough, as the result is a copy and the list is changed later by
    // put_account.
    std::shared_lock lock(state.store_lock);
    // A mailbox of the same address that signs in through Microsoft OAuth is passed over, so a
    // password does not replace its sign-in.
    for (const Account& listed : state.store.accounts)
        if (listed.kind == AccountKind::imap && text::iequals_ascii(listed.email, email) &&
            !(listed.imap && listed.imap->oauth == "microsoft")) {
            // Starting from the listed entry keeps its id and database file. The server settings
            // are replaced whole, but a blank name keeps the old one.
            Account account = listed;
            account.email = email;
            if (!name.empty())
                account.name = name;
            account.imap = config;
            return account;
        }
    Account account;
    account.id = accounts::next_account_id(state.store, state.data_dir);
    account.kind = AccountKind::imap;
    account.email = email;
    account.name = name;
    account.db_file = accounts::account_db_file(account.id);
    account.imap = config;
    return account;
}

} // namespace

Result<std::string> add_imap_account(state::AppState& state, secrets::SecretStore& secrets,
                                     Runtime& runtime, const ImapInput& input) {
    const std::string email(text::trim(input.email));
    // Only a rough check; whether the mailbox exists is left to the probe.
    if (email.empty() || email.find('@') == std::string::npos)
        return fail("Neteisingas el. pašto adresas");
    const ImapConfig config = config_of(input, email);
    BRINDLET_TRY(imap_acc::probe_imap_account(runtime, probe_credentials(config, input, email)));
    // The secret before the entry: a crash between them leaves an unused secret, never a listed
    // mailbox without its password.
    const auto adding = accounts::hold_additions();
    const Account account = account_for(state, config, email, std::string(text::trim(input.name)));
    // The key is derived from the account, so the account has to be chosen first; for a listed
    // mailbox this comes before its new settings are saved.
    BRINDLET_TRY(secrets.set_secret(secrets::secret_key_for(account), input.password));
    test_env::kill_point("account_secret");
    BRINDLET_TRY(accounts::put_account(state, account));
    test_env::kill_point("account_listed");
    BRINDLET_TRY(accounts::activate_account(state, account.id));
    BRINDLET_TRY(accounts::set_setting(accounts::unscoped(state), "account_email", email));
    return email;
}

} // namespace brindlet::cmd::accounts_cmd
