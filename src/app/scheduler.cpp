#include "app/scheduler.h"

#include "db/usage.h"
#include "state/app_state.h"

namespace brindlet::app {
namespace {

// Scheduled sends and snoozes join the pass with their own features; the pass always ends by
// writing the queued AI usage, so `ai_usage` never waits long for a record.
void scheduler_pass(Runtime& runtime, platform::AppHandle app) {
    if (auto state = app.state ? app.state->get<state::AppState>() : nullptr;
        state && state->main_db)
        db::flush_ai_usage(*state->main_db);
    runtime.post_after(kSchedulerPause,
                       [&runtime, app = std::move(app)] { scheduler_pass(runtime, app); });
}

} // namespace

void scheduler_loop(Runtime& runtime, platform::AppHandle app) {
    runtime.post([&runtime, app = std::move(app)] { scheduler_pass(runtime, app); });
}

} // namespace brindlet::app
