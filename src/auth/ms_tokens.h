// Microsoft access tokens for the XOAUTH2 logins: the process-wide cache while more than 120 s
// of a token remain, else one refresh with the stored refresh token, which rotates.
#pragma once

#include "auth/token_env.h"
#include "records/tokens.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::secrets {
class SecretStore;
}

namespace brindlet::auth {

// The six scopes of the sign-in and of every refresh, in this order.
inline constexpr const char* kMsScope =
    "offline_access openid email profile https://outlook.office.com/IMAP.AccessAsUser.All "
    "https://outlook.office.com/SMTP.Send";

// Blocking. The cache lock is taken only for the lookup and the store, so concurrent refreshes
// of one key each send a request (the last store wins). Errors: "Neprisijungta prie Microsoft –
// pridėk dėžutę iš naujo" (no request sent), "Tinklo klaida: {}", "Microsoft prisijungimas
// nebegalioja – pridėk dėžutę iš naujo. ({})" and the reply's decoding error; each leaves the
// stored refresh token and the cache as they were. A new refresh token that cannot be stored is
// passed over (the old one stays).
Result<std::string> ms_access_token(const std::string& client_id, const std::string& key,
                                    secrets::SecretStore& secrets, const TokenEnv& env = {});

// Stores the reply's access token under the key with its expiry (now + expires_in, capped),
// replacing the key's entry.
void cache_ms_token(const std::string& key, const records::MsToken& reply,
                    const TokenEnv& env = {});

// One short message from a token endpoint's error body: the first line of
// `error_description`, else `error`, else the body's first 200 characters.
std::string parse_token_error(std::string_view body);

// Makes ms_access_token over the process secrets the IMAP and SMTP logins' token source.
void install_ms_tokens();

} // namespace brindlet::auth
