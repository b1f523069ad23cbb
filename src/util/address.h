// Address texts: the bare, lower-cased form in which senders are compared, blocked, counted
// and keyed, and the one reader and writer of address lists (RFC 5322).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::text {

// "Name <Bob@Example.com>" and "bob@example.com" both give "bob@example.com"; may be empty.
std::string sender_address(std::string_view value);

// The entries of an address list, each trimmed, empty ones dropped. Commas inside quoted
// strings, comments and angle brackets do not separate; a group "Team: a, b;" gives its
// members; a semicolon outside a group separates too, as people type lists.
std::vector<std::string> split_addresses(std::string_view list);

// "Name <address>", the name trimmed and written as a quoted string when it holds a special
// (so a comma in it cannot split the entry); the bare address when the name is blank.
std::string parsed_address_text(std::string_view name, std::string_view address);

} // namespace brindlet::text
