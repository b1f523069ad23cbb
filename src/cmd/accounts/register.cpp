#include "accounts/account_ops.h"
#include "auth/ms_sign_in.h"
#include "cmd/accounts/accounts.h"
#include "cmd/accounts/google.h"
#include "cmd/dispatch.h"
#include "imap_acc/providers.h"
#include "platform/linux/restarter.h"
#include "records/codec.h"
#include "records/results.h"
#include "secrets/secret_store.h"

#include <nlohmann/json.hpp>

namespace brindlet::cmd::accounts_cmd {

void register_account_commands() {
    register_google_commands();
    register_handler("add_imap_account", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(std::string email,
                            add_imap_account(call.state(), secrets::process_secrets(),
                                             call.runtime(), call.record<ImapInput>("input")));
        return json_string(email);
    });
    register_handler("add_microsoft_account", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(std::string email,
                            auth::microsoft_sign_in(call.app(), call.state(),
                                                    secrets::process_secrets(), call.runtime(),
                                                    call.str("email")));
        return json_string(email);
    });
    register_handler("guess_imap", [](const Call& call) -> Result<std::string> {
        return records::write(imap_acc::guess_servers(call.str("email")));
    });
    register_handler("list_accounts", [](const Call& call) -> Result<std::string> {
        return list_accounts(call.state());
    });
    register_handler("accounts_unread", [](const Call& call) -> Result<std::string> {
        nlohmann::json counts = nlohmann::json::object();
        for (const auto& [id, count] :
             accounts_unread(call.state(), secrets::process_secrets(), call.runtime()))
            counts[id] = count;
        return json_text(counts);
    });
    register_handler("set_account_color", [](const Call& call) -> Result<std::string> {
        return null_or(set_account_color(call.state(), call.str("id"), call.str("color")));
    });
    register_handler("set_account_unified", [](const Call& call) -> Result<std::string> {
        return null_or(
            accounts::update_account_unified(call.state(), call.str("id"), call.boolean("on")));
    });
    register_handler("set_account_name", [](const Call& call) -> Result<std::string> {
        return null_or(set_account_name(call.state(), call.str("id"), call.str("name")));
    });
    register_handler("set_account_sig_default", [](const Call& call) -> Result<std::string> {
        return null_or(set_account_sig_default(call.state(), call.str("id"), call.str("name")));
    });
    register_handler("account_sig_default", [](const Call& call) -> Result<std::string> {
        BRINDLET_TRY_ASSIGN(std::string name, account_sig_default(call.state(), call.str("id")));
        return json_string(name);
    });
    register_handler("reorder_accounts", [](const Call& call) -> Result<std::string> {
        return null_or(reorder_accounts(call.state(), call.strings("ids")));
    });
    register_handler("switch_account", [](const Call& call) -> Result<std::string> {
        return null_or(switch_account(call.state(), call.str("id")));
    });
    register_handler("logout", [](const Call& call) -> Result<std::string> {
        return null_or(logout(call.state(), secrets::process_secrets()));
    });
    register_handler("remove_account", [](const Call& call) -> Result<std::string> {
        return null_or(
            remove_account_data(call.state(), secrets::process_secrets(), call.str("id")));
    });
    register_handler("delete_all_data", [](const Call& call) -> Result<std::string> {
        return null_or(delete_all_data(call.app(), call.state(), secrets::process_secrets(),
                                       platform::linux_desktop::current_arguments()));
    });
}

} // namespace brindlet::cmd::accounts_cmd
