// The minisign formats and their check: a public key, a four-line signature file, and the
// verification of a file's bytes against both. Every failure text contains "signature".
#pragma once

#include "util/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlet::update::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = false; // "ED": over the file's BLAKE2b-512; "Ed": over the file itself
    KeyId id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{}; // over signature ‖ trusted comment
};

// The key line's Base64: "Ed", the 8-byte id and the 32-byte key.
Result<PublicKey> parse_key_line(std::string_view line);
// The Base64 of a whole public-key file (its comment line, then the key line).
Result<PublicKey> parse_public_key(std::string_view file_base64);

// The text of a signature file: untrusted comment, algorithm with id and signature,
// "trusted comment: " with its text, global signature; lines end in LF or CRLF.
Result<Signature> parse_signature(std::string_view text);

// Reads the file behind `fd` from its start (the offset is not used) and checks both
// signatures; answers the trusted comment.
Result<std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

} // namespace brindlet::update::minisign
