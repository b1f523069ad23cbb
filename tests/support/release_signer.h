// A throwaway minisign key made in the test with libsodium, and the signature files it
// writes: what a release is signed with, in every variant the verifier must take or refuse.
#pragma once

#include "util/base64.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sodium.h>
#include <string>
#include <string_view>

namespace brindlet::testing {

struct SignOptions {
    bool prehashed = true;       // "ED"; false: the legacy "Ed" over the file itself
    std::string line_end = "\n"; // "\r\n" for a file written on another system
};

class ReleaseKey {
public:
    ReleaseKey() {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(public_.data(), secret_.data());
        randombytes_buf(id_.data(), id_.size());
    }

    // The key line's Base64 and the Base64 of the whole public-key file.
    std::string key_line() const { return base64::encode("Ed" + bytes(id_) + bytes(public_)); }
    std::string public_file_base64() const {
        std::array<char, 17> hex{};
        sodium_bin2hex(hex.data(), hex.size(), id_.data(), id_.size());
        return base64::encode("untrusted comment: minisign public key " + std::string(hex.data()) +
                              "\n" + key_line() + "\n");
    }

    std::string signature_file(std::string_view file, std::string_view trusted_comment,
                               const SignOptions& options = {}) const {
        std::string message(file);
        if (options.prehashed) {
            std::array<unsigned char, crypto_generichash_BYTES_MAX> hash;
            crypto_generichash(hash.data(), hash.size(), as_bytes(file), file.size(), nullptr, 0);
            message = bytes(hash);
        }
        const std::string signature = sign(message);
        const std::string global = sign(signature + std::string(trusted_comment));
        const std::string& end = options.line_end;
        return "untrusted comment: signature from minisign secret key" + end +
               base64::encode((options.prehashed ? "ED" : "Ed") + bytes(id_) + signature) + end +
               "trusted comment: " + std::string(trusted_comment) + end + base64::encode(global) +
               end;
    }

private:
    template <std::size_t N> static std::string bytes(const std::array<unsigned char, N>& a) {
        return std::string(reinterpret_cast<const char*>(a.data()), N);
    }
    static const unsigned char* as_bytes(std::string_view text) {
        return reinterpret_cast<const unsigned char*>(text.data());
    }
    std::string sign(std::string_view message) const {
        std::array<unsigned char, crypto_sign_BYTES> out;
        crypto_sign_detached(out.data(), nullptr, as_bytes(message), message.size(),
                             secret_.data());
        return bytes(out);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
    std::array<unsigned char, 8> id_{};
};

// latest.json offering `package` (at `url`) as `version` for `platform`, signed by `key` with the
// comment the release needs; `signed_bytes` and `size` replace what is signed and announced.
inline nlohmann::json release_manifest(const ReleaseKey& key, const std::string& version,
                                       const std::string& platform, const std::string& url,
                                       const std::string& package,
                                       std::optional<std::string> signed_bytes = {},
                                       std::optional<std::uint64_t> size = {},
                                       std::optional<std::string> comment = {}) {
    const std::string signature =
        key.signature_file(signed_bytes.value_or(package),
                           comment.value_or("version:" + version + " platform:" + platform));
    return {{"version", version},
            {"notes", "## " + version + "\n- new"},
            {"platforms",
             {{platform,
               {{"url", url},
                {"signature", base64::encode(signature)},
                {"size", size.value_or(package.size())}}}}}};
}

} // namespace brindlet::testing
