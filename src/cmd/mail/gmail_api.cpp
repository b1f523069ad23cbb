#include "cmd/mail/gmail_api.h"

#include "util/http.h"
#include "util/runtime.h"
#include "util/test_env.h"

namespace brindlet::cmd::mail {

gmail::GmailApi gmail_api(const Call& call) {
    return gmail::GmailApi(test_env::remote_base(gmail::kGmailApiBase), http::shared_client(),
                           call.runtime());
}

} // namespace brindlet::cmd::mail
