// The key kept as a Secret Service item (schema "xq.brindlet.app", purpose "secrets-key").
#pragma once

#include "secrets/key_source.h"

#include <chrono>

namespace brindlet::secrets {

// Used only when the service already runs on the session bus: it is never started by activation,
// and every call gives up after `limit`. No bus, no service on it, a locked keyring and a call
// that gets no answer all count as unreachable; only a running, unlocked service holds no key.
class SecretServiceSource : public KeySource {
public:
    explicit SecretServiceSource(std::chrono::milliseconds limit = std::chrono::seconds(5))
        : limit_(limit) {}
    Result<std::optional<SecretKey>> find() override;
    Status create(const SecretKey& key) override;

private:
    std::chrono::milliseconds limit_;
};

} // namespace brindlet::secrets
