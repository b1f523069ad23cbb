// A fetched message as GMime reads it: the fields the store row is made of, and the leaf walk
// that gives both the body candidates and the attachment positions (sync and fetch share it).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::imap_acc {

struct MailAddress {
    std::string name;
    std::string address; // empty when the entry had none
};

struct ParsedDate {
    std::int64_t unix_seconds = 0;
    int offset_minutes = 0; // the header's own offset
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, weekday = 0; // 1 = Monday
};

// Every leaf that is not an unnamed plain, HTML, enriched, calendar or reaction part, and each
// message/rfc822 part, in order (a nested message's own parts are not listed).
struct MimeAttachment {
    // Content-Disposition filename, else the Content-Type name; a nested message without one
    // is named after its subject, another unnamed text part after its type.
    std::string filename;
    bool has_content_type = false;
    std::string type, subtype; // as given (subtype may be empty)
    std::string content;       // transfer-decoded
    std::optional<std::string> content_id;
};

struct ParsedMessage {
    std::string subject;
    std::optional<ParsedDate> date;
    std::string message_id;                          // without angle brackets
    std::vector<MailAddress> from, reply_to, to, cc; // groups give their members
    std::vector<std::string> in_reply_to;            // each "<{}>"
    std::vector<std::string> references;             // each "<{}>"
    std::optional<std::string> text; // every inline text part, as gmail::InlineText joins them
    std::optional<std::string> html;
    std::vector<MimeAttachment> attachments;
    std::optional<std::string> calendar; // the first text/calendar part's content
    std::optional<std::string> reaction; // the first reaction part's content, UTF-8
    // Raw value of the last header of a name (ASCII case ignored); nothing when absent or not
    // UTF-8.
    std::function<std::optional<std::string>(std::string_view)> raw_header;
    // GMime could not read the bytes at all: they are the one attachment, "message.eml".
    bool unreadable = false;
};

// Never fails: text without a header block is all body, and bytes GMime cannot read at all
// come back `unreadable`.
ParsedMessage parse_message(std::string_view bytes);

} // namespace brindlet::imap_acc
