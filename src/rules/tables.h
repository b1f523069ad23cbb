// The word and domain lists the category and project heuristics test against.
#pragma once

#include <span>
#include <string_view>

namespace brindlet::rules {

// Substrings of the lower-cased subject, in this order.
std::span<const std::string_view> transactional_words();
// The local part equals one, or begins with one followed by "-", "+" or ".".
std::span<const std::string_view> automated_local_parts();
// Compared whole with the local part.
std::span<const std::string_view> bulk_local_parts();
// Substrings of the lower-cased end of the body.
std::span<const std::string_view> unsubscribe_phrases();
// Whole domains of public web mail, where a domain says nothing about a project.
std::span<const std::string_view> public_mail_domains();

} // namespace brindlet::rules
