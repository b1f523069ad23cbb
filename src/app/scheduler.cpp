#include "app/scheduler.h"

#include "cmd/schedule/round.h"
#include "db/usage.h"
#include "shell/notify_rules.h"
#include "state/app_state.h"

namespace brindlet::app {
namespace {

// The due scheduled rows, then the queued AI usage, so `ai_usage` never waits long for a
// record; the next pass starts a pause after this one ended.
void scheduler_pass(Runtime& runtime, platform::AppHandle app) {
    cmd::schedule::scheduler_round(runtime, app, std::max<std::int64_t>(0, shell::now_epoch_ms()));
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
