/*
 * Lets a test wait for GTK and WebKit by turning the default main loop itself. page_eval starts a
 * script and then relies on run_until, because the callback that fills in its outcome is run by
 * that same loop. The pages share one web context, built on first use.
 */
#include "desktop/gtk_loop.h"

#include "host/assets/embedded.h"
#include "host/web_context.h"

#include <filesystem>
#include <gtk/gtk.h>

namespace brindlet::desktop_test {

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Returns at once when no event is pending; the short sleep then keeps the wait from
        // spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

WebKitWebContext* shared_web_context() {
    static const assets::AssetTable table(assets::embedded_assets());
    static WebKitWebContext* shared = host::create_web_context(
        std::filesystem::path(g_get_user_state_dir()) / "bridge-test", table);
    return shared;
}

std::optional<std::string> page_eval(WebKitWebView* view, const std::string& body) {
    struct Outcome {
        bool finished = false;
        std::optional<std::string> text;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            // A script that throws yields no value, and the caller then gets an empty optional.
            if (value) {
                char* text = jsc_value_to_string(value);
                out->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            g_clear_error(&error);
            out->finished = true;
        },
        &outcome);
    run_until([&] { return outcome.finished; });
    return outcome.text;
}

} // namespace brindlet::desktop_test
