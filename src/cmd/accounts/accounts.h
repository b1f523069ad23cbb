// The account commands: the list and its status, edits, switching, sign-out and removal.
#pragma once

#include "accounts/scope.h"
#include "records/accounts.h"
#include "util/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brindlet {
class Runtime;
}
namespace brindlet::secrets {
class SecretStore;
}
namespace brindlet::platform {
class AppHandle;
}

namespace brindlet::cmd::accounts_cmd {

// The sidebar's list: "main" left out while signed out beside other accounts; `active` always.
std::string list_accounts(state::AppState& state);
// One unread count per account; the local count whenever the remote one is not to be had,
// also when its Gmail call (rate-limit waits included) runs past `limit`.
std::vector<std::pair<std::string, std::int64_t>>
accounts_unread(state::AppState& state, secrets::SecretStore& secrets, Runtime& runtime,
                std::chrono::milliseconds limit = std::chrono::seconds(8));
// "Neteisinga spalva" unless empty or "#" and six hex digits (after trimming).
Status set_account_color(state::AppState& state, std::string_view id, std::string_view color);
Status logout(state::AppState& state, secrets::SecretStore& secrets);

Status set_account_name(state::AppState& state, std::string_view id, std::string_view name);
Status set_account_sig_default(state::AppState& state, std::string_view id, std::string_view name);
Result<std::string> account_sig_default(state::AppState& state, std::string_view id);
Status reorder_accounts(state::AppState& state, const std::vector<std::string>& ids);
// Writes the queued AI usage first, also when the switch then fails.
Status switch_account(state::AppState& state, std::string_view id);

// Probes the server with the typed password, then stores the password (only as a secret), then
// the account, and makes it active; a listed password mailbox of the address is updated instead
// of a second one made. "Neteisingas el. pašto adresas" or the probe's text leave nothing; a
// later failure leaves the steps before it (at worst a secret no account uses, dropped at the
// next start).
Result<std::string> add_imap_account(state::AppState& state, secrets::SecretStore& secrets,
                                     Runtime& runtime, const ImapInput& input);

// Removes a mailbox with its grant, secret, cached tokens and files; "main" is emptied instead.
Status remove_account_data(state::AppState& state, secrets::SecretStore& secrets,
                           std::string_view id);
// Everything but the "__" secrets goes; then the program restarts in place (no return on
// success). When the secrets file cannot be rewritten nothing else is deleted (the log stays)
// and the answer is "Nepavyko ištrinti raktų: {}".
Status delete_all_data(platform::AppHandle& app, state::AppState& state,
                       secrets::SecretStore& secrets, const std::vector<std::string>& argv);

void register_account_commands();

} // namespace brindlet::cmd::accounts_cmd
