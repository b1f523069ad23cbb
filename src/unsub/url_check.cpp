/*
 * Decides whether a URL's host, and an address it resolves to, lies on the public internet.
 * check_public_url parses the target, tests the scheme, and then judges the host by kind: a domain
 * by its spelling, a literal address by its number. Literals and resolved addresses meet in
 * is_public_address, which hands IPv4 to a table of refused blocks and IPv6 to prefix tests that
 * return to the same table for embedded IPv4. A name that passes here is not yet cleared, because
 * its addresses must still be judged after resolving.
 */
#include "unsub/url_check.h"

#include "util/text.h"

#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <netinet/in.h>

namespace brindlet::unsub {

namespace {

// The bits of `base` below the prefix length must be zero, or the masked comparison in public_v4
// could never match it.
struct Block {
    std::uint32_t base;
    int bits;
};

// Host byte order with the first part highest; each part must be 0 to 255.
constexpr std::uint32_t v4(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

constexpr std::array<Block, 15> kRefusedV4 = {{
    {v4(0, 0, 0, 0), 8},
    {v4(10, 0, 0, 0), 8},
    {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16},
    {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},
    {v4(192, 0, 2, 0), 24},
    {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},
    {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24},
    {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4}, // 240/4 holds 255.255.255.255
    {v4(255, 255, 255, 255), 32},
}};

bool public_v4(std::uint32_t address) {
    for (const auto& block : kRefusedV4) {
        const std::uint32_t mask = block.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - block.bits);
        if ((address & mask) == block.base)
            return false;
    }
    return true;
}

using Bytes16 = std::array<std::uint8_t, 16>;

// Compares the first `bits` bits; `prefix` must hold enough bytes to cover them, as the loop ends
// with the shorter of the two.
bool has_prefix(const Bytes16& a, std::initializer_list<std::uint8_t> prefix, int bits) {
    int i = 0;
    for (std::uint8_t byte : prefix) {
        const int left = bits - 8 * i;
        if (left <= 0)
            break;
        // A partly covered byte keeps its high bits: 7 bits give 0xfe, so {0xfc} matches both 0xfc
        // and 0xfd.
        const std::uint8_t mask = left >= 8 ? 0xff : static_cast<std::uint8_t>(0xff << (8 - left));
        if ((a[static_cast<std::size_t>(i)] & mask) != (byte & mask))
            return false;
        ++i;
    }
    return true;
}

// Reads four bytes in network order, so `at` may be 12 at most.
std::uint32_t v4_at(const Bytes16& a, std::size_t at) {
    return static_cast<std::uint32_t>(a[at]) << 24 | static_cast<std::uint32_t>(a[at + 1]) << 16 |
           static_cast<std::uint32_t>(a[at + 2]) << 8 | static_cast<std::uint32_t>(a[at + 3]);
}

bool public_v6(const Bytes16& a) {
    // IPv4-compatible (::/96, with :: and ::1) and NAT64 forms are judged by what they carry.
    if (has_prefix(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 96))
        return public_v4(v4_at(a, 12));
    if (has_prefix(a, {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0}, 96))
        return public_v4(v4_at(a, 12));
    if (has_prefix(a, {0x20, 0x02}, 16)) // 6to4
        return public_v4(v4_at(a, 2));
    // IPv4-mapped, whatever it carries.
    if (has_prefix(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96))
        return false;
    return !has_prefix(a, {0xfc}, 7) &&                       // unique local
           !has_prefix(a, {0xfe, 0x80}, 10) &&                // link-local
           !has_prefix(a, {0xfe, 0xc0}, 10) &&                // site-local
           !has_prefix(a, {0xff}, 8) &&                       // multicast
           !has_prefix(a, {0x01, 0, 0, 0, 0, 0, 0, 0}, 64) && // discard
           !has_prefix(a, {0x20, 0x01, 0x0d, 0xb8}, 32);      // documentation
}

bool refused_name(std::string name) {
    // A final dot names the same host, so "localhost." must not slip past the comparisons.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    name = text::ascii_lower(name);
    if (name.empty() || name == "localhost" || name.find('.') == std::string::npos)
        return true;
    // The leading dot limits the match to whole labels: "nas.local" is refused, "notlocal.com" is
    // not.
    for (std::string_view suffix : {".localhost", ".local", ".internal", ".lan", ".home", ".corp"})
        if (name.ends_with(suffix))
            return true;
    return false;
}

// Text that inet_pton does not take counts as not public. The full-size storage is needed because
// is_public_address copies a whole sockaddr_in or sockaddr_in6 from it.
bool public_literal(const url::Url& parsed) {
    const std::string host = resolver_host(parsed);
    sockaddr_storage storage{};
    if (parsed.host_kind == url::HostKind::ipv4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        if (::inet_pton(AF_INET, host.c_str(), &in->sin_addr) != 1)
            return false;
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1)
            return false;
    }
    return is_public_address(*reinterpret_cast<const sockaddr*>(&storage));
}

} // namespace

std::string resolver_host(const url::Url& parsed) {
    // "[2001:db8::1]" becomes "2001:db8::1"; inet_pton and getaddrinfo do not take the brackets.
    if (parsed.host_kind == url::HostKind::ipv6 && parsed.host.size() >= 2 &&
        parsed.host.front() == '[')
        return parsed.host.substr(1, parsed.host.size() - 2);
    return parsed.host;
}

Result<url::Url> check_public_url(std::string_view target, bool https_only) {
    auto parsed = url::parse(target);
    if (!parsed)
        return fail(kNotUrl);
    if (parsed->scheme != "https" && (https_only || parsed->scheme != "http"))
        return fail(kNotHttps);
    switch (parsed->host_kind) {
    case url::HostKind::domain:
        if (refused_name(parsed->host))
            return fail(kNotPublic);
        break;
    case url::HostKind::ipv4:
    case url::HostKind::ipv6:
        if (!public_literal(*parsed))
            return fail(kNotPublic);
        break;
    // A host that is neither a domain nor an IP literal is refused.
    default:
        return fail(kNotPublic);
    }
    return std::move(parsed).value();
}

// `address` must be the head of a full structure for its family, such as a sockaddr_storage, since
// more than sizeof(sockaddr) is read for IPv6. Families other than the two are refused.
bool is_public_address(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        sockaddr_in in{};
        std::memcpy(&in, &address, sizeof in);
        // The table is in host byte order, the socket address in network order.
        return public_v4(ntohl(in.sin_addr.s_addr));
    }
    if (address.sa_family == AF_INET6) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, &address, sizeof in6);
        Bytes16 bytes{};
        std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
        return public_v6(bytes);
    }
    return false;
}

} // namespace brindlet::unsub
