// What the Microsoft sign-in reads from the ID token, and its check of a typed address.
#pragma once

#include "util/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::auth {

// The published tenant id of personal Microsoft accounts.
inline constexpr std::string_view kConsumerTenant = "9188040d-6c67-4c5b-b112-36a304b66dad";

struct MsClaims {
    std::string email; // trimmed, lower-cased, always holding "@"
    std::string name;  // trimmed; empty when it would hold "@"
    bool consumer = false;
    // Every one of email, preferred_username and upn that qualifies, in that order.
    std::vector<std::string> addresses;
};

// Reads only the payload; the header and signature are not examined. Errors: "Microsoft
// negrąžino paskyros duomenų", the Base64 or JSON reader's text, "Microsoft negrąžino el. pašto
// adreso".
Result<MsClaims> ms_id_token_claims(std::string_view id_token);

// "@" past the first character, a domain part with a "." not at its start, no final "." and
// no white space anywhere.
bool is_valid_email(std::string_view text);

} // namespace brindlet::auth
