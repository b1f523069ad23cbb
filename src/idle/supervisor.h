// The supervisor of the IMAP IDLE watchers.
#pragma once

#include "platform/app_handle.h"
#include "util/runtime.h"

namespace brindlet::idle {

// Spawns the supervisor on the runtime and returns at once; no IMAP account is watched yet.
void start_idle_supervisor(Runtime& runtime, platform::AppHandle app);

} // namespace brindlet::idle
