/*
 * Reads the addresses, the name and the account type from the payload of a Microsoft ID token and,
 * separately, checks the form of an address. The payload is cut out between the dots, decoded from
 * URL-safe Base64 and parsed as JSON. A claim that is missing or not a string counts as empty, so
 * a readable payload fails only when no address is left.
 */
#include "auth/claims.h"

#include "util/base64.h"
#include "util/text.h"

#include <nlohmann/json.hpp>

namespace brindlet::auth {
namespace {

std::string string_claim(const nlohmann::json& payload, const char* name) {
    auto found = payload.find(name);
    return found != payload.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool has_white_space(std::string_view text) {
    // Moves on by whole decoded characters, so white space of several bytes is recognised too.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 0;
        if (text::is_white_space(text::decode_at(text, i, length)))
            return true;
        i += length;
    }
    return false;
}

} // namespace

Result<MsClaims> ms_id_token_claims(std::string_view id_token) {
    const std::size_t first = id_token.find('.');
    if (first == std::string_view::npos)
        return fail("Microsoft negrąžino paskyros duomenų", ErrorKind::auth);
    std::string_view payload = id_token.substr(first + 1);
    // Without a second dot the rest is kept: "a.b" gives "b", just as "a.b.c" does.
    payload = payload.substr(0, payload.find('.'));
    while (!payload.empty() && payload.back() == '=')
        payload.remove_suffix(1);
    BRINDLET_TRY_ASSIGN(std::string bytes, base64::decode_url(payload));
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what(), ErrorKind::auth);
    }
    MsClaims claims;
    if (value.is_object()) {
        // The order decides the main address, which is the first that qualifies. Duplicates stay,
        // so one address in both email and upn is listed twice.
        for (const char* name : {"email", "preferred_username", "upn"}) {
            std::string address = text::to_lower(text::trim(string_claim(value, name)));
            if (address.find('@') != std::string::npos)
                claims.addresses.push_back(std::move(address));
        }
        claims.name = std::string(text::trim(string_claim(value, "name")));
        if (claims.name.find('@') != std::string::npos)
            claims.name.clear();
        claims.consumer = string_claim(value, "tid") == kConsumerTenant;
    }
    if (claims.addresses.empty())
        return fail("Microsoft negrąžino el. pašto adreso", ErrorKind::auth);
    claims.email = claims.addresses.front();
    return claims;
}

bool is_valid_email(std::string_view text) {
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0)
        return false;
    const std::string_view domain = text.substr(at + 1);
    return domain.find('.') != std::string_view::npos && domain.front() != '.' &&
           text.back() != '.' && !has_white_space(text);
}

} // namespace brindlet::auth
