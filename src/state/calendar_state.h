// The calendar's process-wide state: whether the invitation scan after a sync is running.
#pragma once

#include <atomic>

namespace brindlet::state {

struct CalendarState {
    std::atomic<bool> backfill_running{false}; // set by the starter, cleared by the scan
};

} // namespace brindlet::state
