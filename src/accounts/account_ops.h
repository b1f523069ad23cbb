// The small changes the account commands make; each saves the whole store under its write lock,
// also when no account has the id.
#pragma once

#include "records/accounts.h"
#include "util/result.h"

#include <string_view>

namespace brindlet::state {
struct AppState;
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

} // namespace brindlet::accounts
