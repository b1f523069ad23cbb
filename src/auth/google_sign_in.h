// One interactive Google sign-in: browser, loopback redirect, PKCE code exchange and the
// signed-in address. It stores nothing.
#pragma once

#include "auth/loopback.h"
#include "auth/sign_in.h"
#include "records/tokens.h"
#include "util/result.h"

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

namespace brindlet::auth {

struct GoogleSignIn {
    records::TokenResp tokens;
    std::string email; // may be empty
    // Still unanswered: the caller answers it with finish_sign_in after its own stores.
    PendingRedirect pending;
};

// Blocking. Failures after the redirect have answered the browser and focused the window
// already; earlier ones leave the browser with the loopback's own pages.
Result<GoogleSignIn> google_sign_in(platform::AppHandle& app, state::AppState& state,
                                    secrets::SecretStore& secrets, Runtime& runtime, bool calendar,
                                    const SignInEnv& env = {});

} // namespace brindlet::auth
