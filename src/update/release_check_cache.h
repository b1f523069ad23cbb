// The last release check's outcome and when it finished, kept in memory for 600 s so the
// unforced checks (window focus, every 30 minutes) do not each ask the release server.
#pragma once

#include "util/runtime.h"

#include <mutex>
#include <optional>
#include <string>

namespace brindlet::update {

struct ReleaseOutcome {
    std::string version;
    std::string notes;
    bool operator==(const ReleaseOutcome&) const = default;
};

class ReleaseCheckCache {
public:
    explicit ReleaseCheckCache(Clock& clock) : clock_(clock) {}

    // The cached outcome (itself maybe empty) when a check finished less than 600 whole
    // seconds ago; nothing when there was none or it is older.
    std::optional<std::optional<ReleaseOutcome>> fresh() const;
    // Replaces the slot with (now, outcome).
    void store(std::optional<ReleaseOutcome> outcome);

private:
    Clock& clock_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> finished_;
    std::optional<ReleaseOutcome> outcome_;
};

} // namespace brindlet::update
