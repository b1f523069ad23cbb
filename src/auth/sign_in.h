// What both sign-ins share: how a test replaces the network and the wait, and the one way
// a held redirect is answered at the end.
#pragma once

#include "auth/loopback.h"
#include "util/result.h"

#include <chrono>
#include <string>

namespace brindlet::http {
class Client;
}
namespace brindlet::platform {
class WindowsHost;
}

namespace brindlet::auth {

struct SignInEnv {
    const http::Client* http = nullptr; // null: the shared client
    std::chrono::steady_clock::duration redirect_limit = kRedirectLimit;
    std::chrono::milliseconds token_limit{30'000};
};

const http::Client& client_of(const SignInEnv& env);

// Answers the browser with the success page (the address as detail) or the failure page
// with the error's text, then brings the main window forward.
void finish_sign_in(PendingRedirect pending, const Result<std::string>& outcome,
                    platform::WindowsHost& windows);

} // namespace brindlet::auth
