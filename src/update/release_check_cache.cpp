/*
 * Hands back a remembered check result while it is under 600 s old; one mutex guards time and
 * outcome together, so a reader cannot pair the time of one check with another's result.
 */
#include "update/release_check_cache.h"

namespace brindlet::update {

std::optional<std::optional<ReleaseOutcome>> ReleaseCheckCache::fresh() const {
    const auto now = clock_.now();
    std::lock_guard lock(mutex_);
    if (!finished_ ||
        std::chrono::duration_cast<std::chrono::seconds>(now - *finished_).count() >= 600)
        return std::nullopt;
    return outcome_;
}

void ReleaseCheckCache::store(std::optional<ReleaseOutcome> outcome) {
    const auto now = clock_.now();
    std::lock_guard lock(mutex_);
    finished_ = now;
    outcome_ = std::move(outcome);
}

} // namespace brindlet::update
