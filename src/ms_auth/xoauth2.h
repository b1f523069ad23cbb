// The XOAUTH2 client response shared by the IMAP and SMTP logins.
#pragma once

#include <string>
#include <string_view>

namespace brindlet::ms_auth {

// "user={}\x01auth=Bearer {}\x01\x01", before Base64.
std::string xoauth2_string(std::string_view user, std::string_view access_token);

} // namespace brindlet::ms_auth
