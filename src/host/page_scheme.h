// Addresses on the scheme the program's own pages are served from.
#pragma once

#include "platform/config.h"

#include <string>
#include <string_view>

namespace brindlet::host {

// The address of a page of the embedded front end, e.g. "index.html?w=reminder".
std::string page_url(std::string_view page);

// True for an address on the page scheme's origin.
bool is_page_url(std::string_view url);

// Where a window may navigate by default: the program's pages and data:, blob:, about:.
bool is_default_internal_url(std::string_view url);

} // namespace brindlet::host
