/*
 * Passes each fixed provider URL through test_env::remote_base whenever it is asked for, so
 * callers should use these functions rather than keep a URL of their own, which would miss the
 * redirection in test builds.
 */
#include "auth/endpoints.h"

#include "util/test_env.h"

namespace brindlet::auth {

std::string google_authorize_url() {
    return test_env::remote_base("https://accounts.google.com/o/oauth2/v2/auth");
}

std::string google_token_url() {
    return test_env::remote_base("https://oauth2.googleapis.com/token");
}

std::string google_revoke_url() {
    return test_env::remote_base("https://oauth2.googleapis.com/revoke");
}

std::string ms_authorize_url() {
    return test_env::remote_base("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
}

std::string ms_token_url() {
    return test_env::remote_base("https://login.microsoftonline.com/common/oauth2/v2.0/token");
}

} // namespace brindlet::auth
