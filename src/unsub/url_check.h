// Whether an outside address may be reached (a one-click unsubscribe target, a signature
// picture): an https (or, where allowed, http) URL whose host, as written and as resolved, is a
// public internet address.
#pragma once

#include "util/result.h"
#include "util/url.h"

#include <string_view>
#include <sys/socket.h>

namespace brindlet::unsub {

inline constexpr const char* kNotUrl = "Neteisingas atsisakymo adresas";
inline constexpr const char* kNotHttps = "Atsisakymo adresas ne HTTPS";
inline constexpr const char* kNotPublic = "Atsisakymo adresas – ne viešas interneto adresas";

// The parsed URL, or kNotUrl, kNotHttps (http is taken only when `https_only` is false) or
// kNotPublic. Names are judged as written here; the caller resolves them and judges every
// address with is_public_address.
Result<url::Url> check_public_url(std::string_view target, bool https_only);

// False for this-network, private, shared, loopback, link-local, documentation, benchmark,
// multicast and reserved ranges, and for IPv6 forms that carry such an IPv4 address.
bool is_public_address(const sockaddr& address);

// The host as a resolver takes it: an IPv6 literal without its brackets.
std::string resolver_host(const url::Url& parsed);

} // namespace brindlet::unsub
