// The key kept as a Secret Service item (schema "xq.brindlet.app", purpose "secrets-key").
#pragma once

#include "secrets/key_source.h"

#include <chrono>

namespace brindlet::secrets {

// Used only when the service already runs on the session bus: it is never started by activation,
// and every call gives up after `limit` (a locked collection or an unanswered prompt counts as
// unreachable, and so does a service that could be started but runs not yet). Without a
// session bus, or with none that can provide the service, it holds no key.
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
