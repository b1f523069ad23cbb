// URLs as browsers read them (the WHATWG URL Standard, absolute URLs only), and the
// application/x-www-form-urlencoded forms of queries and request bodies.
#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::url {

enum class HostKind { none, domain, ipv4, ipv6, opaque };

struct Url {
    std::string scheme; // lower-case, without the ":"
    std::string username;
    std::string password; // both percent-encoded as in the href
    HostKind host_kind = HostKind::none;
    // The serialised host: the ASCII (IDNA) domain, dotted IPv4, "[...]" IPv6, or the
    // percent-encoded host of another scheme; empty with HostKind::none and for "file://".
    std::string host;
    std::optional<std::uint16_t> port; // none when absent or the scheme's default
    // "/a/b" for hierarchical URLs; the opaque path ("x@y" of mailto:x@y) otherwise.
    std::string path;
    std::optional<std::string> query; // without the "?"; still percent-encoded
    std::optional<std::string> fragment;

    bool special() const; // http, https, ws, wss, ftp, file
    std::string href() const;
};

// Fails with the parser's English description ("invalid port number", ...).
Result<Url> parse(std::string_view input);

// Percent escapes decoded byte for byte; a "%" not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// One name or value of a form: A-Z a-z 0-9 and *-._ bare, a blank as "+", every other byte
// as %XX.
std::string form_encode(std::string_view text);
// "n1=v1&n2=v2", in the order given.
std::string form_serialize(const FormPairs& pairs);
// The pairs of a query or form body: "+" read as a blank, escapes decoded, invalid UTF-8
// as U+FFFD; empty pieces between "&" are skipped.
FormPairs form_parse(std::string_view text);

} // namespace brindlet::url
