#include "app/scheduler.h"

namespace brindlet::app {
namespace {

// Scheduled sends, snoozes and the AI usage flush join the pass with their own features.
void scheduler_pass(Runtime& runtime, platform::AppHandle app) {
    runtime.post_after(kSchedulerPause,
                       [&runtime, app = std::move(app)] { scheduler_pass(runtime, app); });
}

} // namespace

void scheduler_loop(Runtime& runtime, platform::AppHandle app) {
    runtime.post([&runtime, app = std::move(app)] { scheduler_pass(runtime, app); });
}

} // namespace brindlet::app
