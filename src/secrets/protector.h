// Seals and opens the secrets file's bytes with libsodium secretbox under the per-user key.
#pragma once

#include "secrets/key_source.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brindlet::secrets {

enum class UnprotectError { key_unavailable, bad_data };

struct KeyPolicy {
    // A new key may be made only when no sealed file exists that an older key could open.
    bool may_create = false;
};

class Protector {
public:
    // Sources in order of preference; a new key goes to the first one that was reached.
    explicit Protector(std::vector<std::unique_ptr<KeySource>> sources);

    // nonce(24) followed by the secretbox output. When no key can be had, the error says which
    // source failed and how.
    Result<std::string> protect(std::string_view plain, KeyPolicy policy);
    std::variant<std::string, UnprotectError> unprotect(std::string_view sealed);
    // At start-up, before any other use: each source clears away a damaged key of its own.
    void repair(const std::function<bool()>& may_hold_secrets);

private:
    Result<SecretKey> sealing_key(KeyPolicy policy);
    Result<SecretKey> create_key();

    std::mutex lock_;
    std::vector<std::unique_ptr<KeySource>> sources_;
    std::optional<SecretKey> cached_;
};

// The Secret Service when it is running, else the key file.
std::shared_ptr<Protector> make_user_protector();

} // namespace brindlet::secrets
