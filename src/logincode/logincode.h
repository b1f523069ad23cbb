// One-time sign-in codes and same-site sign-in links in a stored message. Pure functions.
#pragma once

#include "records/views.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindlet::logincode {

using Keywords = std::span<const std::string_view>;

extern const Keywords code_keywords;
extern const Keywords meeting_markers;
extern const Keywords link_subject_keywords;
extern const Keywords link_anchor_phrases;

// A code, else (outside meeting invitations) a link; none for a calendar attachment.
std::optional<records::CodeItem> detect_login_code(const records::MessageView& message);

std::optional<std::string> find_login_code(std::string_view subject, std::string_view text);
// (byte offset of the first digit, code) in text order.
std::vector<std::pair<std::size_t, std::string>> find_code_token(std::string_view text);
bool looks_like_meeting_invite(std::string_view subject, std::string_view text);
// An https link whose registrable domain is the sender's, in an anchor that reads as sign-in.
// The sender is the unauthenticated From header.
std::optional<std::string> find_login_link(std::string_view subject, std::string_view from,
                                           std::string_view html);
// Keywords of up to 4 characters count only between non-letters.
bool contains_keyword(std::string_view text, Keywords keywords);
// The registrable domain (IDNA ASCII), or "" for a public suffix, localhost or an address.
std::string base_domain(std::string_view host);
std::string decode_html_entities(std::string_view text);

} // namespace brindlet::logincode
