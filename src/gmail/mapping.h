// A Gmail message resource (format full) as the stored message record, and the small
// classifiers the IMAP side shares.
#pragma once

#include "gmail/inline_text.h"
#include "records/attachment.h"
#include "records/views.h"
#include "util/result.h"

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {

// Never fails: missing or mistyped members read as their defaults.
records::MessageView message_from_gmail(const nlohmann::json& message);
// The Base64url data of one attachment id of the message.
using PartData = std::function<Result<std::string>(const std::string& attachment_id)>;
// The same, once the shown text parts the resource gives only by id (named inline text, long
// bodies) have their data from `fetch`; fails with the first failed fetch.
Result<records::MessageView> message_from_gmail(nlohmann::json message, const PartData& fetch);

// The first header of that name (ASCII case ignored); empty when none.
std::string gmail_header_value(const nlohmann::json& headers, std::string_view name);

struct PartWalk {
    std::vector<records::Attachment> attachments;
    std::optional<std::string> reaction;
    bool list_attachments = true;        // off inside a nested message, which is one attachment
    std::vector<std::string> text_by_id; // shown text parts whose bytes are not in the resource
};
// What the part shows (every inline text part, gmail::InlineText's way); attachments and the
// reaction go to `walk`.
InlineText walk_payload_parts(const nlohmann::json& part, PartWalk& walk);

// The body as text (valid UTF-8 as it is, else by its charset, windows-1257 by default);
// nothing without decodable data.
std::optional<std::string> decode_part_body(const nlohmann::json& part);

bool is_calendar_attachment(const records::Attachment& attachment);
void keep_one_calendar_attachment(std::vector<records::Attachment>& attachments);

// "list", "auto" or "none" from one header lookup; the IMAP side passes the raw value of the
// last header of a name (nothing when missing or not UTF-8).
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::string bulk_kind(const nlohmann::json& headers);
std::string bulk_kind_imap(const HeaderLookup& lookup);

std::optional<std::string> parse_reaction(std::string_view text);
std::string inline_data_id(std::string_view bytes);

} // namespace brindlet::gmail
