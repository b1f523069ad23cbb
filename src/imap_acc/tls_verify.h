// The server certificate check the IMAP library leaves out: chain and host name.
#pragma once

#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

// der_chain starts with the server's own certificate. Trust is the given PEM file, or the
// system store without one. The error is the reason alone (callers add "TLS klaida: ").
Status verify_server_chain(const std::vector<std::string>& der_chain, std::string_view host,
                           const std::optional<std::string>& trust_file);

} // namespace brindlet::imap_acc
