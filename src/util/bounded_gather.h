// Work for the runtime's blocking pool, waited for by a worker-pool task.
#pragma once

#include "util/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace brindlet {

namespace detail {
// Set on the threads of the jobs posted below, so nested blocking work runs inline instead
// of waiting for a second blocking thread.
inline thread_local bool in_blocking_job = false;

struct BlockingJobMark {
    bool previous = in_blocking_job;
    BlockingJobMark() { in_blocking_job = true; }
    ~BlockingJobMark() { in_blocking_job = previous; }
    BlockingJobMark(const BlockingJobMark&) = delete;
    BlockingJobMark& operator=(const BlockingJobMark&) = delete;
};
} // namespace detail

inline bool on_blocking_job() {
    return detail::in_blocking_job;
}

namespace detail {
struct IgnoreOutcome {
    template <class T> void operator()(const T&) const {}
};
} // namespace detail

// Calls fn(item) for every item with at most k calls running at once on the blocking pool: a
// sliding window, each finished call frees its place for the next item. Outcomes come in
// completion order. on_each(const outcome&) sees each outcome in that order as it arrives, on
// the calling task and outside the gather's lock, so it may block or write to the store while
// the other calls go on. Call it from a worker-pool task, never from a blocking-pool thread.
template <class Item, class Fn, class OnEach = detail::IgnoreOutcome>
auto bounded_gather(Runtime& runtime, std::vector<Item> items, std::size_t k, Fn fn,
                    OnEach on_each = {}) -> std::vector<std::invoke_result_t<Fn&, const Item&>> {
    using Outcome = std::invoke_result_t<Fn&, const Item&>;
    struct State {
        State(std::vector<Item> all, Fn call) : items(std::move(all)), fn(std::move(call)) {}
        std::vector<Item> items;
        Fn fn;
        std::mutex mutex;
        std::condition_variable arrived;
        std::size_t next = 0;
        std::vector<Outcome> fresh; // finished, not yet taken by the waiting task
    };
    auto state = std::make_shared<State>(std::move(items), std::move(fn));
    const std::size_t total = state->items.size();
    if (total == 0)
        return {};
    const std::size_t lanes = std::min(std::max<std::size_t>(k, 1), total);
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        runtime.post_blocking([state, total] {
            detail::BlockingJobMark mark;
            while (true) {
                std::size_t index;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->next == total)
                        return;
                    index = state->next++;
                }
                Outcome outcome = state->fn(state->items[index]);
                std::lock_guard lock(state->mutex);
                state->fresh.push_back(std::move(outcome));
                state->arrived.notify_one();
            }
        });
    }
    std::vector<Outcome> outcomes;
    outcomes.reserve(total);
    std::vector<Outcome> batch;
    while (outcomes.size() < total) {
        {
            std::unique_lock lock(state->mutex);
            state->arrived.wait(lock, [&] { return !state->fresh.empty(); });
            batch.swap(state->fresh);
        }
        for (Outcome& outcome : batch) {
            on_each(std::as_const(outcome));
            outcomes.push_back(std::move(outcome));
        }
        batch.clear();
    }
    return outcomes;
}

// Runs fn on the blocking pool and waits for it; inline when already on such a job.
template <class Fn> auto run_blocking(Runtime& runtime, Fn fn) -> std::invoke_result_t<Fn&> {
    if (on_blocking_job())
        return fn();
    std::vector<int> one{0};
    auto outcomes = bounded_gather(runtime, std::move(one), 1, [&fn](const int&) { return fn(); });
    return std::move(outcomes.front());
}

} // namespace brindlet
