/*
 * Turns launch arguments into deep links: get_current reads the program's own arguments, and
 * handle_cli_args passes a later launch's link to the registered listener as a JSON array.
 */
#include "mailto/deep_links.h"

#include "mailto/mailto.h"
#include "util/json_write.h"

namespace brindlet::mailto {

void LaunchDeepLinks::on_open_url(Listener listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

Result<std::vector<std::string>> LaunchDeepLinks::get_current() {
    return launch_links(argv_);
}

void LaunchDeepLinks::handle_cli_args(const std::vector<std::string>& args) {
    const auto links = launch_links(args);
    if (links.empty())
        return;
    Listener listener;
    {
        // The listener is copied under the lock and called after its release, so it may call
        // on_open_url without deadlocking.
        std::lock_guard guard(lock_);
        listener = listener_;
    }
    if (!listener)
        return;
    json::JsonWriter payload;
    payload.begin_array();
    for (const auto& link : links)
        payload.string(link);
    payload.end_array();
    listener(payload.take());
}

} // namespace brindlet::mailto
