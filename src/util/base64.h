// The Base64 forms mail and the Gmail API use (RFC 4648).
#pragma once

#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::base64 {

// Standard alphabet with "=" padding.
std::string encode(std::string_view bytes);

// Standard alphabet, canonical padding and trailing bits, nothing else allowed.
Result<std::string> decode_strict(std::string_view text);

// URL-safe alphabet, padding optional, non-zero trailing bits rejected.
// The error describes the fault.
Result<std::string> decode_url(std::string_view text);

// Content-Transfer-Encoding base64 as mail readers take it: characters outside the standard
// alphabet are skipped, padding is optional and a trailing partial group gives its whole bytes.
std::string decode_lenient(std::string_view text);

// URL-safe alphabet without padding, as the Gmail API takes raw messages.
std::string encode_url(std::string_view bytes);

} // namespace brindlet::base64
