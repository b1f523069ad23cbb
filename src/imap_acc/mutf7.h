// Mailbox names on the wire are modified UTF-7 ("I&AWE-si&AXM-sti" is "Išsiųsti").
#pragma once

#include <string>
#include <string_view>

namespace brindlet::imap_acc {

// A name that does not decode comes back as given, so it still compares with itself.
std::string mailbox_name_to_utf8(std::string_view wire);
std::string mailbox_name_from_utf8(std::string_view utf8);

} // namespace brindlet::imap_acc
