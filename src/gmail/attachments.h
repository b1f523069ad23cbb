// The bytes of one attachment of a stored message: content carried in its id, or fetched
// from the Gmail API.
#pragma once

#include "gmail/request.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::gmail {

// The access token of the current Gmail account; the sign-in code implements it.
class GmailTokenProvider {
public:
    virtual ~GmailTokenProvider() = default;
    virtual Result<std::string> gmail_access_token() = 0;
};

// A "data:" id with canonical standard Base64 after it; nothing for any other id.
std::optional<std::string> inline_attachment_bytes(std::string_view attachment_id);

// The Gmail attachment resource's data, Base64url as served.
Result<std::string> attachment_data(const GmailApi& api, std::string_view token,
                                    std::string_view message_id, std::string_view attachment_id);

// The inline content when the id carries it, else the Gmail attachment resource's data.
Result<std::string> attachment_bytes(const GmailApi& api, GmailTokenProvider& tokens,
                                     std::string_view message_id, std::string_view attachment_id);

} // namespace brindlet::gmail
