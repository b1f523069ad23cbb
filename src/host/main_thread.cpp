/*
 * Carries work to the GTK main thread through GLib idle sources. mark_main_thread has to run first
 * on that thread: until then on_main_thread is false everywhere, and run_on_main would queue even
 * there and wait for itself.
 */
#include "host/main_thread.h"

#include <future>
#include <glib.h>
#include <thread>

namespace brindlet::host {
namespace {

std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

// GLib calls this when it removes the source, which frees the function.
void destroy_posted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

} // namespace

void mark_main_thread() {
    g_main_thread = std::this_thread::get_id();
}

bool on_main_thread() {
    return std::this_thread::get_id() == g_main_thread;
}

void post_to_main(std::function<void()> fn) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)),
                    destroy_posted);
}

void run_on_main(const std::function<void()>& fn) {
    if (on_main_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    // Capturing by reference works because this frame waits until the lambda has finished. The
    // main loop must be running, or the wait does not end.
    post_to_main([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

} // namespace brindlet::host
