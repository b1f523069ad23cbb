/*
 * Draws random letters and digits from libsodium and derives the PKCE challenge that is sent in
 * place of the verifier.
 */
#include "auth/random_token.h"

#include <sodium.h>
#include <string_view>

namespace brindlet::auth {

char random_alphanumeric_char() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // randombytes_uniform picks an index from 0 to 61 without the bias a plain modulo would give
    // the first letters.
    return kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
}

std::string random_token(std::size_t length) {
    std::string token;
    token.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        token += random_alphanumeric_char();
    return token;
}

std::string pkce_challenge(const std::string& verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    // The 32 digest bytes become 43 characters plus the terminating zero, which the return relies
    // on to build the string.
    char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES,
                                       sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(out, sizeof out, digest, sizeof digest,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return out;
}

} // namespace brindlet::auth
