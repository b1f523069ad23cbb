#include "accounts/settings.h"
#include "accounts/store.h"
#include "cmd/accounts/accounts.h"
#include "imap_acc/credentials.h"
#include "imap_acc/smtp.h"
#include "secrets/secret_store.h"
#include "state/app_state.h"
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
    if (config.username.empty())
        config.username = email;
    return config;
}

imap_acc::ImapCredentials probe_credentials(const ImapConfig& config, const ImapInput& input,
                                            const std::string& email) {
    imap_acc::ImapCredentials creds = imap_acc::credentials_of(config);
    creds.password = input.password; // as typed
    creds.email = email;
    creds.user_name = input.name;
    return creds;
}

} // namespace

Result<std::string> add_imap_account(state::AppState& state, secrets::SecretStore& secrets,
                                     Runtime& runtime, const ImapInput& input) {
    const std::string email(text::trim(input.email));
    if (email.empty() || email.find('@') == std::string::npos)
        return fail("Neteisingas el. pašto adresas");
    const ImapConfig config = config_of(input, email);
    BRINDLET_TRY(imap_acc::probe_imap_account(runtime, probe_credentials(config, input, email)));
    std::string id;
    {
        std::unique_lock lock(state.store_lock);
        Account account;
        account.id = id = accounts::next_account_id(state.store, state.data_dir);
        account.kind = AccountKind::imap;
        account.email = email;
        account.name = std::string(text::trim(input.name));
        account.db_file = accounts::account_db_file(account.id);
        account.imap = config;
        state.store.accounts.push_back(std::move(account));
        BRINDLET_TRY(accounts::save_store(state.store, state.data_dir));
    }
    const std::optional<Account> added = accounts::find_account(state, id);
    if (!added)
        return fail("Dėžutė dingo");
    BRINDLET_TRY(secrets.set_secret(secrets::secret_key_for(*added), input.password));
    BRINDLET_TRY(accounts::activate_account(state, id));
    BRINDLET_TRY(accounts::set_setting(accounts::unscoped(state), "account_email", email));
    return email;
}

} // namespace brindlet::cmd::accounts_cmd
