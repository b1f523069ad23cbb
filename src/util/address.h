// The bare, lower-cased form in which senders are compared, blocked, counted and keyed.
#pragma once

#include <string>
#include <string_view>

namespace brindlet::text {

// "Name <Bob@Example.com>" and "bob@example.com" both give "bob@example.com"; may be empty.
std::string sender_address(std::string_view value);

} // namespace brindlet::text
