/*
 * Syncs the idle watchers on the runtime, once at the start and then again after each supervisor
 * period.
 */
#include "idle/supervisor.h"

#include "idle/watchers.h"

#include <memory>
#include <mutex>
#include <vector>

namespace brindlet::idle {
namespace {

void supervisor_pass(Runtime& runtime, IdleWatchers& watchers) {
    watchers.sync();
    // Posted only after sync returns, so the passes of one chain never overlap. The runtime is
    // held by reference and must outlive them.
    runtime.post_after(IdleTiming{}.supervisor_period,
                       [&runtime, &watchers] { supervisor_pass(runtime, watchers); });
}

// The watcher maps live as long as the process: detached watcher threads refer to them.
IdleWatchers& new_watchers(platform::AppHandle app) {
    static std::mutex lock;
    // Never deleted, so no destructor runs at exit; the unique_ptr keeps each object's address
    // stable when the vector grows.
    static auto* all = new std::vector<std::unique_ptr<IdleWatchers>>;
    std::lock_guard guard(lock);
    all->push_back(std::make_unique<IdleWatchers>(std::move(app), WatchOptions{}));
    return *all->back();
}

} // namespace

void start_idle_supervisor(Runtime& runtime, platform::AppHandle app) {
    IdleWatchers& watchers = new_watchers(std::move(app));
    runtime.post([&runtime, &watchers] { supervisor_pass(runtime, watchers); });
}

} // namespace brindlet::idle
