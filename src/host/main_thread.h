// The GTK main thread: windows and web views are touched only there.
#pragma once

#include <functional>

namespace brindlet::host {

// Remembers the calling thread as the main thread.
void mark_main_thread();
bool on_main_thread();

// Runs fn on the main loop soon; from the main thread too, never inline.
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread and waits for it; inline when already there.
void run_on_main(const std::function<void()>& fn);

} // namespace brindlet::host
