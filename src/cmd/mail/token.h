// The Google access token of the current mailbox, for commands that work only on Gmail.
#pragma once

#include "accounts/scope.h"
#include "util/result.h"

#include <string>

namespace brindlet::cmd::mail {

// "Ši dėžutė ne Gmail" for an IMAP mailbox, else the token slot's answer.
Result<std::string> gmail_access_token(const accounts::StoreCtx& ctx);

} // namespace brindlet::cmd::mail
