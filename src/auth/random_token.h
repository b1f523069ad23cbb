// Random letters and digits (PKCE verifiers, states, probe ids) and the PKCE challenge.
#pragma once

#include <cstddef>
#include <string>

namespace brindlet::auth {

// One of A-Z a-z 0-9, uniformly, from the system's random source.
char random_alphanumeric_char();
std::string random_token(std::size_t length);

// The S256 challenge: the unpadded URL-safe Base64 of the verifier's SHA-256 (43 characters).
std::string pkce_challenge(const std::string& verifier);

} // namespace brindlet::auth
