/*
 * Checks a file against a minisign signature and a public key. The parsers turn the two text forms
 * into fixed-size arrays, checking every length before they copy, and verify_file then reads the
 * file through a descriptor and tests two Ed25519 signatures with libsodium. The first covers the
 * file or its hash, the second covers the first together with the trusted comment. The comment is
 * handed back after both have passed, so a caller should take it from that result and not from the
 * parsed Signature.
 */
#include "update/minisign.h"

#include "util/base64.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>
#include <vector>

namespace brindlet::update::minisign {
namespace {

// verify_file uses this constant as the digest length, and a digest of another length would match
// no signature.
static_assert(crypto_generichash_BYTES_MAX == 64, "the prehash is BLAKE2b-512");
static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

Error bad(std::string_view what) {
    return fail(fmt::format("The signature is not valid: {}", what));
}

// The lines of a file, each without its LF or CRLF; a final line end ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

using Bytes = std::vector<unsigned char>;

// The exact size is what lets starts_with and copy_into work without bounds checks of their own.
Result<Bytes> decoded(std::string_view text, std::size_t size, std::string_view what) {
    auto bytes = base64::decode_strict(text);
    if (!bytes || bytes->size() != size)
        return bad(what);
    return Bytes(bytes->begin(), bytes->end());
}

// `bytes` must be at least as long as `prefix`.
bool starts_with(const Bytes& bytes, std::string_view prefix) {
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// Needs at + N bytes in `from`.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& to, const Bytes& from, std::size_t at) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), N, to.begin());
}

// sodium_init gives 1 when it has already run, so calling this for each verification is fine; a
// negative value is the failure.
bool init_sodium() {
    return sodium_init() >= 0;
}

// Feeds the file to `take` in chunks from offset 0.
template <class Take> Status read_all(int fd, Take take) {
    std::vector<unsigned char> buffer(1 << 16);
    off_t offset = 0;
    while (true) {
        // pread neither uses nor moves the descriptor's own position, so earlier reads do not
        // matter and the caller finds it unchanged. The descriptor stays open.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return bad(std::strerror(errno));
        if (got == 0)
            return {};
        take(buffer.data(), static_cast<std::size_t>(got));
        // Advancing by what was read, not by the buffer size, makes short reads harmless.
        offset += got;
    }
}

} // namespace

// The 42 bytes are a 2-byte algorithm mark, an 8-byte key id and the 32-byte key, hence the
// offsets 2 and 10.
Result<PublicKey> parse_key_line(std::string_view line) {
    BRINDLET_TRY_ASSIGN(auto bytes, decoded(line, 42, "the public key"));
    if (!starts_with(bytes, "Ed"))
        return bad("the public key is not Ed25519");
    PublicKey key;
    copy_into(key.id, bytes, 2);
    copy_into(key.key, bytes, 10);
    return key;
}

// The whole key file is wrapped in base64 once more; inside are a comment line and the key line,
// which is base64 itself.
Result<PublicKey> parse_public_key(std::string_view file_base64) {
    auto file = base64::decode_strict(file_base64);
    if (!file)
        return bad("the public key");
    const auto lines = lines_of(*file);
    // One final line end is allowed, but a further blank line would count as a third line and be
    // refused.
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment: "))
        return bad("the public key");
    return parse_key_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
    constexpr std::string_view kTrusted = "trusted comment: ";
    const auto lines = lines_of(text);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment: ") ||
        !lines[2].starts_with(kTrusted))
        return bad("the signature file does not have its four lines");
    // 74 bytes: the 2-byte mark, the 8-byte key id and the 64-byte signature.
    BRINDLET_TRY_ASSIGN(auto main, decoded(lines[1], 74, "the signature line"));
    Signature signature;
    // The case of the second letter decides: "ED" signs the BLAKE2b hash of the file, "Ed" the
    // file's bytes.
    if (starts_with(main, "ED"))
        signature.prehashed = true;
    else if (!starts_with(main, "Ed"))
        return bad("unknown signature algorithm");
    copy_into(signature.id, main, 2);
    copy_into(signature.signature, main, 10);
    // Kept without prefix and line end but otherwise untouched, since the global signature is
    // computed over exactly these bytes.
    signature.trusted_comment = lines[2].substr(kTrusted.size());
    BRINDLET_TRY_ASSIGN(auto global, decoded(lines[3], 64, "the global signature"));
    copy_into(signature.global_signature, global, 0);
    return signature;
}

Result<std::string> verify_file(const PublicKey& key, const Signature& signature, int fd) {
    if (!init_sodium())
        return bad("libsodium did not start");
    // The id is just a label that gives a clearer message for a wrong key; the proof is the
    // signature check below.
    if (key.id != signature.id)
        return bad("the signature is from another key");
    std::vector<unsigned char> message;
    if (signature.prehashed) {
        crypto_generichash_state state;
        // No key is given, so this is the plain hash. It is built chunk by chunk, and memory use
        // does not grow with the file.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        BRINDLET_TRY(read_all(fd, [&](const unsigned char* data, std::size_t size) {
            crypto_generichash_update(&state, data, size);
        }));
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    } else {
        // Without the prehash the signature covers the file itself, so all of it has to be held in
        // memory.
        BRINDLET_TRY(read_all(fd, [&](const unsigned char* data, std::size_t size) {
            message.insert(message.end(), data, data + size);
        }));
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0)
        return bad("the file does not match its signature");
    // The 64 signature bytes come first, then the comment: a 30-byte comment makes a message of 94
    // bytes. Binding the two means a comment taken from another file's signature fails here.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0)
        return bad("the trusted comment does not match its signature");
    return signature.trusted_comment;
}

} // namespace brindlet::update::minisign
