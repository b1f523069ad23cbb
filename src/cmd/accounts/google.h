// The Google account commands: sign in again, grant calendar access, add a Gmail mailbox,
// and withdraw a mailbox's grant.
#pragma once

#include "auth/sign_in.h"
#include "records/accounts.h"
#include "util/result.h"

#include <optional>
#include <string>

namespace brindlet {
class Runtime;
}
namespace brindlet::platform {
class AppHandle;
}
namespace brindlet::secrets {
class SecretStore;
}
namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd::accounts_cmd {

struct GoogleCtx {
    platform::AppHandle& app;
    state::AppState& state;
    secrets::SecretStore& secrets;
    Runtime& runtime;
    auth::SignInEnv env{};
};

// Each answers the signed-in address; the browser gets the result page after the stores.
Result<std::string> login(const GoogleCtx& ctx, bool calendar);
Result<std::string> calendar_login(const GoogleCtx& ctx, const std::optional<std::string>& account);
Result<std::string> add_gmail_account(const GoogleCtx& ctx);

// POSTs the stored refresh token to the revoke endpoint (15 s); every outcome is ignored and
// nothing is deleted here.
void revoke_google_token(const Account& account, secrets::SecretStore& secrets,
                         const auth::SignInEnv& env = {});

void register_google_commands();

} // namespace brindlet::cmd::accounts_cmd
