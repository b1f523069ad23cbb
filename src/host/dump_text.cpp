/*
 * Polls the main view with a GLib timer until a page has loaded, then runs an async function there
 * and prints its answer to standard output. ask starts a run on a tick and on_text receives its
 * result; the asking flag keeps runs from overlapping, and done ends the timer. A run that fails
 * clears asking alone, so a later tick tries again. The two entry points differ in the script they
 * append to the wait for still text.
 */
#include "host/dump_text.h"

#include "host/gtk_windows.h"

#include <cstdio>
#include <fstream>
#include <glib.h>
#include <iterator>
#include <string>

namespace brindlet::host {
namespace {

// Resolves once the view's text has held still for a second, after the page's translation and
// its start-up route (the inbox first, then perhaps the first-start guide loaded on demand).
constexpr const char* kRendered = R"(
await new Promise((resolve) => {
  let last = "", since = Date.now();
  const check = () => {
    const text = document.getElementById("root")?.innerText.trim() ?? "";
    if (text !== last) [last, since] = [text, Date.now()];
    if (text && Date.now() - since >= 1000) resolve();
    else setTimeout(check, 50);
  };
  check();
});
)";

struct Dump {
    // Weak, so that the timer does not keep the windows alive; once they are gone, ask removes
    // itself.
    std::weak_ptr<GtkWindows> windows;
    std::string body;
    bool asking = false;
    bool done = false;
};

void on_text(GObject* view, GAsyncResult* result, gpointer data) {
    auto* dump = static_cast<Dump*>(data);
    dump->asking = false;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (!value) {
        g_error_free(error); // the page navigated meanwhile: ask the next one
        return;
    }
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    // Flushed at once, as a reader on a pipe would else wait for the buffer to fill.
    std::fflush(stdout);
    g_free(text);
    g_object_unref(value);
    dump->done = true;
}

gboolean ask(gpointer data) {
    auto* dump = static_cast<Dump*>(data);
    if (dump->done)
        return G_SOURCE_REMOVE;
    auto windows = dump->windows.lock();
    if (!windows)
        return G_SOURCE_REMOVE;
    WebKitWebView* view = windows->web_view("main");
    // A view without a URI has been given no page yet, so the tick passes and the next one looks
    // again.
    if (!dump->asking && view && !webkit_web_view_is_loading(view) &&
        webkit_web_view_get_uri(view)) {
        dump->asking = true;
        webkit_web_view_call_async_javascript_function(view, dump->body.c_str(), -1, nullptr,
                                                       nullptr, nullptr, nullptr, on_text, dump);
    }
    return G_SOURCE_CONTINUE;
}

void run_once_rendered(std::shared_ptr<GtkWindows> windows, const std::string& script) {
    // Outlives the main loop: an answer may still be pending at shutdown.
    static Dump dump;
    dump.windows = std::move(windows);
    // The wait and the script form one function body, so the script's own return supplies the
    // answer.
    dump.body = std::string(kRendered) + script;
    g_timeout_add(100, ask, &dump);
}

} // namespace

void dump_main_text_once_rendered(std::shared_ptr<GtkWindows> windows) {
    run_once_rendered(std::move(windows), "return document.body.innerText;");
}

bool run_page_script_once_rendered(std::shared_ptr<GtkWindows> windows,
                                   const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    run_once_rendered(std::move(windows), std::string(std::istreambuf_iterator<char>(in), {}));
    return true;
}

} // namespace brindlet::host
