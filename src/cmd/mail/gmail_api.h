// The Gmail client a command handler hands to the command bodies, and the account's token.
#pragma once

#include "accounts/scope.h"
#include "cmd/dispatch.h"
#include "gmail/request.h"
#include "util/result.h"

#include <string>

namespace brindlet::cmd::mail {

// Gmail's published base, or the test switch's loopback base in test builds.
gmail::GmailApi gmail_api(const Call& call);

// The scoped Gmail account's access token, through the mailbox state's token slot.
Result<std::string> gmail_token(const accounts::StoreCtx& ctx);

} // namespace brindlet::cmd::mail
