// The providers' published OAuth endpoints and mail hosts. A test build may send the URLs to
// a local server (BRINDLET_TEST_REMOTE_BASE); the path always stays.
#pragma once

#include <string>

namespace brindlet::auth {

inline constexpr const char* kGmailScope = "https://www.googleapis.com/auth/gmail.modify";
inline constexpr const char* kCalendarScope = "https://www.googleapis.com/auth/calendar.events";

std::string google_authorize_url();
std::string google_token_url();
std::string google_revoke_url();
std::string ms_authorize_url();
std::string ms_token_url();

inline constexpr const char* kMsImapHost = "outlook.office365.com";
inline constexpr const char* kMsSmtpPersonal = "smtp-mail.outlook.com";
inline constexpr const char* kMsSmtpWork = "smtp.office365.com";

} // namespace brindlet::auth
