/*
 * Builds the Gmail client from the shared HTTP client and the call's runtime, and finds the
 * account's token by deriving its secret key and asking the mailbox state for it.
 */
#include "cmd/mail/gmail_api.h"

#include "secrets/secret_store.h"
#include "state/app_state.h"
#include "util/http.h"
#include "util/runtime.h"
#include "util/test_env.h"

namespace brindlet::cmd::mail {

gmail::GmailApi gmail_api(const Call& call) {
    return gmail::GmailApi(test_env::remote_base(gmail::kGmailApiBase), http::shared_client(),
                           call.runtime());
}

Result<std::string> gmail_token(const accounts::StoreCtx& ctx) {
    return state::mailbox_google_token(ctx.state.mailbox,
                                       secrets::secret_key_for(accounts::current_account(ctx)));
}

} // namespace brindlet::cmd::mail
