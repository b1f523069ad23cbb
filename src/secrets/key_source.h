// Where the per-user key that seals the secrets file is kept.
#pragma once

#include "util/result.h"

#include <array>
#include <optional>
#include <sodium.h>

namespace brindlet::secrets {

using SecretKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

class KeySource {
public:
    virtual ~KeySource() = default;
    // An empty optional: the source was reached and holds no key. An error: it could not be
    // reached.
    virtual Result<std::optional<SecretKey>> find() = 0;
    // Stores a new key; never replaces one that is already there.
    virtual Status create(const SecretKey& key) = 0;
};

} // namespace brindlet::secrets
