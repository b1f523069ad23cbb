// The outgoing message writer: RFC 5322 text with MIME parts, UTF-8, Base64 bodies.
#pragma once

#include "records/attachment.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {

struct MimeAttachment {
    std::string filename;
    std::string mime_type;
    std::string data;
};

struct MimeInput {
    std::string to, cc, bcc;
    std::string subject;
    std::string text;
    std::string html;
    std::string in_reply_to;
    std::string references;
    std::vector<MimeAttachment> attachments;
    std::string signature_html;
    std::vector<records::InlineImage> inline_images; // a width of 0 means none
    std::string quote_html;
    std::string quote_text;
};

// Fills a buffer with random bytes: boundaries and content ids.
using RandomFill = std::function<void(void* buffer, std::size_t size)>;
const RandomFill& system_random(); // libsodium
// The prefix and 64 random bits as 16 lower-case hex digits.
std::string mime_boundary(std::string_view prefix, const RandomFill& random);

// `lead_lines` (From, Date, Message-ID ...) come first, in their order, without line ends.
std::string build_mime(const MimeInput& input, const std::vector<std::string>& lead_lines,
                       const RandomFill& random = system_random());
std::string build_reaction_mime(const std::vector<std::string>& lead_lines, std::string_view to,
                                std::string_view subject, std::string_view in_reply_to,
                                std::string_view references, std::string_view emoji,
                                std::string_view fallback,
                                const RandomFill& random = system_random());

std::string text_part(std::string_view text);
std::string base64_lines(std::string_view bytes);
std::string encode_header_word(std::string_view text);
// CR, LF, DEL and C0 controls other than tab become spaces, so no value can start a header.
std::string header_safe(std::string_view value);
std::string format_address(std::string_view name, std::string_view address);
std::string normalize_address_list(std::string_view list);
std::string mime_type_for_extension(std::string_view filename);
std::string percent_encode(std::string_view text);

// One iCalendar content line folded at 74 octets; characters are never split.
std::string fold_ics_line(std::string_view line);
// Every text cut at CR LF into lines, each folded, in order.
std::vector<std::string> fold_ics_lines(const std::vector<std::string>& texts);

} // namespace brindlet::gmail
