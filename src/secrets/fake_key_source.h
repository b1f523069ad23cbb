// An in-memory key source for tests, with switches for an unreachable source and a failing store.
#pragma once

#include "secrets/key_source.h"

#include <memory>
#include <mutex>

namespace brindlet::secrets {

// Keeps its whole state in a shared Switches, so a test that holds the same pointer can flip
// switches or read the key after the source has been handed to a Protector.
class FakeKeySource : public KeySource {
public:
    struct Switches {
        std::mutex lock;
        std::optional<SecretKey> key;
        bool unreachable = false;
        bool create_fails = false;
        int finds = 0;
    };

    explicit FakeKeySource(std::shared_ptr<Switches> switches) : s_(std::move(switches)) {}

    Result<std::optional<SecretKey>> find() override {
        std::lock_guard guard(s_->lock);
        // Counted before the switch is tested, so failed lookups count too.
        ++s_->finds;
        if (s_->unreachable)
            return fail("unreachable");
        return s_->key;
    }

    Status create(const SecretKey& key) override {
        std::lock_guard guard(s_->lock);
        // A key already present is refused, as the KeySource contract demands.
        if (s_->unreachable || s_->create_fails || s_->key)
            return fail("refused");
        s_->key = key;
        return {};
    }

private:
    std::shared_ptr<Switches> s_;
};

} // namespace brindlet::secrets
