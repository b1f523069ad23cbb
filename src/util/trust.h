// Which certificate authorities the program trusts. GnuTLS curl and the IMAP library read no
// SSL_CERT_FILE themselves, so this one setting feeds both.
#pragma once

#include <optional>
#include <string>

namespace brindlet::trust {

// The SSL_CERT_FILE file when the variable names one; nothing means the system trust.
std::optional<std::string> ca_file();

} // namespace brindlet::trust
