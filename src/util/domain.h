// The registrable domain of a host name, by the Public Suffix List.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindlet::domain {

// "shop.co.uk" for "a.shop.co.uk", both in IDNA ASCII form; none for a public suffix
// ("co.uk", "github.io"), "localhost", an IP address or a name that is not a valid host.
std::optional<std::string> registrable_domain(std::string_view host);

} // namespace brindlet::domain
