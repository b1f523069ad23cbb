// A process-wide value written once: the first set() stays, later ones are
// ignored. Reads take no lock, so a crash handler may read it too.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace brindlet {

template <class T> class OnceSlot {
public:
    // False when the slot already held a value (that one stays).
    bool set(T value) {
        std::lock_guard guard(lock_);
        if (ready_.load(std::memory_order_relaxed))
            return false;
        value_ = std::move(value);
        ready_.store(true, std::memory_order_release);
        return true;
    }

    // Null while empty; the value never changes once set.
    const T* get() const { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

private:
    std::mutex lock_;
    std::atomic<bool> ready_{false};
    T value_{};
};

} // namespace brindlet
