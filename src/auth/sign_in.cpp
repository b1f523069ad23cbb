/*
 * Picks the HTTP client of a sign-in and answers its held redirect, with the window brought
 * forward on success and failure alike.
 */
#include "auth/sign_in.h"

#include "platform/windows.h"
#include "util/http.h"

namespace brindlet::auth {

const http::Client& client_of(const SignInEnv& env) {
    return env.http ? *env.http : http::shared_client();
}

void finish_sign_in(PendingRedirect pending, const Result<std::string>& outcome,
                    platform::WindowsHost& windows) {
    // Exactly one branch consumes the pending redirect, so it is answered once.
    if (outcome)
        respond_sign_in_ok(std::move(pending), *outcome);
    else
        respond_sign_in_failed(std::move(pending), outcome.error());
    platform::focus_main_window(windows);
}

} // namespace brindlet::auth
