// Where the program's Gmail client sends its requests.
#pragma once

#include <string>

namespace brindlet::gmail {

// kGmailApiBase; in a test build its scheme, host and port may come from
// BRINDLET_TEST_REMOTE_BASE, so the client reaches a loopback fake.
std::string gmail_api_base();

} // namespace brindlet::gmail
