// The Microsoft sign-in: browser, loopback redirect, PKCE code exchange, the ID token's address
// checked against the typed one, an XOAUTH2 probe of the new tokens, and only then the stores.
#pragma once

#include "auth/sign_in.h"
#include "util/result.h"

#include <string>
#include <string_view>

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

namespace brindlet::auth {

// Blocking; answers the typed address (trimmed, lower-cased) as stored. Failures before the
// redirect leave the browser with the loopback's own pages and store nothing. After it the
// browser gets the success page only once the account, its secret and its token are stored and
// it is active; any later failure gets the failure page with its text. Failures up to the probe
// store nothing; what a later one leaves is the state of the steps before it (the secret and
// cached token, then the account in the list, then active). A listed Microsoft mailbox of the
// address is updated, never doubled.
Result<std::string> microsoft_sign_in(platform::AppHandle& app, state::AppState& state,
                                      secrets::SecretStore& secrets, Runtime& runtime,
                                      std::string_view typed, const SignInEnv& env = {});

} // namespace brindlet::auth
