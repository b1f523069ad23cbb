// The framework's per-type state manager: one shared value per type, first
// hand-over wins, reachable from any thread through the application handle.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace brindlet::platform {

class StateManager {
public:
    // False when a value of this type is managed already (that one stays).
    template <class T> bool manage(std::shared_ptr<T> value) {
        std::lock_guard guard(lock_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    // Null until a value of this type was handed over.
    template <class T> std::shared_ptr<T> get() const {
        std::lock_guard guard(lock_);
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex lock_;
    std::map<std::type_index, std::shared_ptr<void>> values_;
};

} // namespace brindlet::platform
