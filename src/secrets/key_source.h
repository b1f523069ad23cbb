// Where the per-user key that seals the secrets file is kept.
#pragma once

#include "util/result.h"

#include <array>
#include <functional>
#include <optional>
#include <sodium.h>

namespace brindlet::secrets {

using SecretKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

class KeySource {
public:
    virtual ~KeySource() = default;
    // An empty optional: the source was reached and holds no key. An error: it could not be
    // reached; its text names the source and what failed.
    virtual Result<std::optional<SecretKey>> find() = 0;
    // Stores a new key; never replaces one that is already there.
    virtual Status create(const SecretKey& key) = 0;
    // At start-up: a damaged store of the key is cleared away; `may_hold_secrets` answers
    // whether the secrets file might still need it (then it is kept aside, not removed).
    virtual void repair(const std::function<bool()>& /*may_hold_secrets*/) {}
};

} // namespace brindlet::secrets
