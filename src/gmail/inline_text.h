// The body a MIME tree shows, made the same way for Gmail and IMAP messages: every inline
// text part counts, in order, as desktop mail clients show them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::gmail {

// What one node of the tree gives to the plain and to the HTML body.
struct InlineText {
    std::optional<std::string> plain;
    std::optional<std::string> html;
};

// multipart/alternative: one rendering of the same text, so the first plain and the first HTML
// among the children.
InlineText alternative_text(const std::vector<InlineText>& children);
// Any other multipart: the children in order. Plain pieces are joined (an HTML-only child adds
// its text); once a child has HTML, the plain-only ones join the HTML as escaped text blocks.
InlineText sequence_text(const std::vector<InlineText>& children);

// text/enriched (RFC 1896) as plain text: formatting commands dropped, "<<" read as "<", and
// a run of n line breaks read as n - 1 (a single one as a space).
std::string enriched_to_plain(std::string_view enriched);

// A Content-Type value of type "text" without a subtype, which RFC 2045 reads as text/plain
// (GMime reads it as application/octet-stream).
bool bare_text_type(std::string_view content_type);

// The file name of a part that gives none: "priedas." and the subtype ("priedas.png").
std::string generated_filename(std::string_view mime_type);
// The file name of a nested message: its subject (path separators and controls made "_")
// with ".eml", or "message.eml" without one.
std::string nested_message_filename(std::string_view subject);

} // namespace brindlet::gmail
