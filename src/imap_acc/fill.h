// A fetched IMAP message as a stored row: ids, labels from flags, the header texts, the
// attachment list and the thread.
#pragma once

#include "db/sqlite.h"
#include "imap_acc/mime_parse.h"
#include "records/views.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

struct ImapId {
    std::string role;
    std::uint32_t validity = 0;
    std::uint32_t uid = 0;
    bool operator==(const ImapId&) const = default;
};

// "i:{role}:{validity}:{uid}".
std::string imap_message_id(std::string_view role, std::uint32_t validity, std::uint32_t uid);
// Nothing for placeholders ("p:…") and anything else that is not such an id; a further ":"
// after the UID and what follows are ignored.
std::optional<ImapId> parse_imap_message_id(std::string_view id);

// The role's label (INBOX, SENT, DRAFT, TRASH), UNREAD without \Seen outside sent and
// drafts, STARRED with \Flagged.
std::vector<std::string> labels_from_flags(std::string_view role,
                                           const std::vector<std::string>& flags);

// Each entry as text::parsed_address_text gives it (a name with specials quoted), entries without
// an address left out, joined with ", ".
std::string address_list_text(const std::vector<MailAddress>& addresses);
// "Tue, 1 Jul 2003 10:52:37 +0200" in the header's own offset, with English names.
std::string format_date_header(const ParsedDate& date);
// "t" and the first 8 bytes of SHA-256 of the key, in lower-case hex.
std::string new_thread_id(std::string_view key);

std::vector<records::Attachment> attachments_of(const ParsedMessage& parsed);

// Everything but thread_id, which thread resolution adds inside the store's transaction.
struct PreparedRow {
    records::MessageView view;
    std::int64_t internaldate_ms = 0; // the server's, 0 when absent
};
PreparedRow prepare_row(const ParsedMessage& parsed, std::string_view role, std::uint32_t validity,
                        std::uint32_t uid, const std::vector<std::string>& flags,
                        std::int64_t internaldate_ms);

// The stored thread of the first In-Reply-To id, then of the References from the last; else a
// new id from the root reference, the Message-ID or subject|from|INTERNALDATE.
std::string resolve_thread(db::Connection& conn, const PreparedRow& row);

} // namespace brindlet::imap_acc
