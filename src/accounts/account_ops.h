// The small changes the account commands make; each saves the whole store under its write lock,
// also when no account has the id.
#pragma once

#include "records/accounts.h"
#include "util/result.h"

#include <mutex>
#include <string_view>

namespace brindlet::state {
struct AppState;
}
namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::accounts {

Status update_account_email(state::AppState& state, std::string_view id, std::string_view email);
Status clear_account_email(state::AppState& state, std::string_view id);
Status clear_account_identity(state::AppState& state, std::string_view id);
Status update_account_color(state::AppState& state, std::string_view id, std::string_view color);
Status update_account_unified(state::AppState& state, std::string_view id, bool unified);
// The name is taken only when the stored one is blank.
Status update_microsoft_account(state::AppState& state, std::string_view id, const ImapConfig& imap,
                                std::string_view email, std::string_view name);

// One addition of a mailbox at a time, held from the choice of its id through the write of its
// secret to the save of its entry: a new id stays free meanwhile, and a listed address is found
// by the next addition. Taken before any other lock, never inside one.
[[nodiscard]] std::unique_lock<std::mutex> hold_additions();
// Replaces the account that has `account.id` (keeping its place), else appends it; then saves.
// A failed save leaves the change in memory (the next save writes it), as every update does.
Status put_account(state::AppState& state, const Account& account);
// At start-up: the credentials of ids no account has (an addition that died between its
// secret and its entry) are removed. Only after a clean read of the accounts file.
void drop_unused_secrets(state::AppState& state, secrets::SecretStore& secrets);

} // namespace brindlet::accounts
