// The bytes of one attachment of a stored message of the current account, whatever its kind.
#pragma once

#include "accounts/scope.h"
#include "gmail/attachments.h"
#include "gmail/request.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::attachment_bytes {

// A "data:" id with canonical Base64 is decoded without any request. Otherwise an IMAP
// account's attachment is fetched by position on the blocking pool (the errors of the
// credentials and the fetch unchanged), a Gmail account's from the Gmail API (the token's and
// the request layer's texts, "Priedas tuščias"). Call it from a worker-pool task.
Result<std::string> attachment_bytes(const accounts::StoreCtx& ctx, const gmail::GmailApi& api,
                                     gmail::GmailTokenProvider& tokens, std::string_view message_id,
                                     std::string_view attachment_id);

} // namespace brindlet::attachment_bytes
