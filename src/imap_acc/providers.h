// Server settings suggested for a new IMAP mailbox, from a built-in table of well-known
// providers or formed from the address's domain.
#pragma once

#include "records/results.h"

#include <string_view>

namespace brindlet::imap_acc {

// The domain is the text after the last "@" (the whole input without one), trimmed and
// lower-cased. A listed domain gives its row, compared whole; any other gives "mail.{domain}"
// as both hosts, 993 and 465. Never fails; no network or disk access.
records::ImapGuess guess_servers(std::string_view address);

} // namespace brindlet::imap_acc
