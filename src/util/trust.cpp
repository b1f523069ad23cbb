/*
 * Looks up the certificate file named in the environment; an unset and an empty variable count
 * alike.
 */
#include "util/trust.h"

#include <cstdlib>

namespace brindlet::trust {

std::optional<std::string> ca_file() {
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file == nullptr || *file == '\0')
        return std::nullopt;
    return std::string(file);
}

} // namespace brindlet::trust
