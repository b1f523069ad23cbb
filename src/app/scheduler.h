// The scheduler: one pass over the due work, then a 30-second pause, for as
// long as the runtime runs.
#pragma once

#include "platform/app_handle.h"
#include "util/runtime.h"

#include <chrono>

namespace brindlet::app {

inline constexpr std::chrono::seconds kSchedulerPause{30};

// Spawns the loop on the runtime and returns at once.
void scheduler_loop(Runtime& runtime, platform::AppHandle app);

} // namespace brindlet::app
