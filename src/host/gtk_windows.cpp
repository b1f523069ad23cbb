/*
 * Creates and drives GTK windows around web views, keeping a record per label in `windows_`. Calls
 * such as show or create_window run on the main thread through run_on_main and wait for the
 * result, while emit only posts its script and returns. A page message travels from
 * on_script_message to receive, which checks page and key and passes it to `on_call` with a
 * responder; the answer returns through post_to_main. Signal handlers get the HostWindow as raw
 * user data, so a record has to outlive its handlers: destroyed disconnects those on the view and
 * its content manager before it erases the record.
 */
#include "host/gtk_windows.h"

#include "host/main_thread.h"
#include "host/page_bridge.h"
#include "host/page_scheme.h"
#include "log/log.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace brindlet::host {

// The record behind one window, owned by `windows_` through a unique_ptr. Signal handlers keep its
// raw address, so it must stay at one place on the heap. `window` and `view` are plain pointers to
// widgets that GTK keeps alive, and hold no reference of their own.
struct HostWindow {
    GtkWindows* owner = nullptr;
    std::string label;
    platform::LinkGuard guard;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Shared with pending answers, which drop themselves once the window is gone.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // A drag of desktop files is over the view; its drop asked for the file list.
    bool files_over = false;
    // Set at the drop and cleared when the data arrives. It has to be separate from `files_over`,
    // because GTK emits drag-leave before drag-drop, so that flag is already false by then.
    bool files_asked = false;
};

namespace {

// The page finds its port under this name in `messageHandlers`. The same word stands after `::` in
// the signal name in create_on_main, so the two must change together.
constexpr const char* kHandlerName = "brindlet";

// Turns text into a quoted JavaScript literal by way of JSON: a"b becomes "a\"b". Invalid UTF-8 is
// replaced rather than thrown on, so odd input cannot abort the building of a script.
std::string js_string(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    window->owner->receive(*window, message, reply);
    return TRUE;
}

// TRUE stops GTK's default handling of the close, which would destroy the window; FALSE lets it go
// ahead.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    return window->owner->close_requested(*window) ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    window->owner->focused(*window);
    // FALSE lets GTK carry on with its own focus handling.
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    window->owner->destroyed(*window);
}

std::string request_uri(WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // WebKit may give no address; a null pointer must not reach the std::string constructor.
    return uri ? uri : "";
}

// Returning FALSE leaves the decision to WebKit's default, which loads the page. Where the
// navigation is refused, the decision is ignored explicitly and TRUE ends the signal.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        if (window->owner->navigation_allowed(*window, uri))
            return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        const std::string uri = request_uri(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // The request is ignored whatever the address is, so WebKit opens no window of its own;
        // the address is then only handed on.
        webkit_policy_decision_ignore(decision);
        window->owner->new_window_requested(*window, uri);
        return TRUE;
    }
    return FALSE;
}

// Files dragged in from outside the program carry a URI list; drags inside the page stay the
// page's.
bool desktop_files(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context) != nullptr)
        return false;
    // GDK keeps the offered targets as atoms cast to pointers, so finding the type is a pointer
    // comparison and reads no data from the drag.
    return g_list_find(gdk_drag_context_list_targets(context),
                       GDK_ATOM_TO_POINTER(gdk_atom_intern_static_string("text/uri-list"))) !=
           nullptr;
}

// GTK repeats this signal while the pointer moves. The first one reports "enter" and later ones
// "over", so the flag is set only after the kind has been chosen. TRUE marks the place as a drop
// target and keeps the web view's own handler from running.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                        gpointer data) {
    if (!desktop_files(context))
        return FALSE;
    auto* window = static_cast<HostWindow*>(data);
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    window->owner->files_dragged(*window, window->files_over ? "over" : "enter", {});
    window->files_over = true;
    return TRUE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    // Leaves of drags that on_drag_motion did not claim, such as those inside the page, are not
    // reported.
    if (!window->files_over)
        return;
    window->files_over = false;
    window->owner->files_dragged(*window, "leave", {});
}

// The drop itself carries no file names. This asks for the URI list, and the work goes on in
// on_drag_data once the list arrives.
gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
    if (!desktop_files(context))
        return FALSE;
    static_cast<HostWindow*>(data)->files_asked = true;
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string("text/uri-list"), time);
    return TRUE;
}

void on_drag_data(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                  guint, guint time, gpointer data) {
    auto* window = static_cast<HostWindow*>(data);
    // Data that on_drag_drop did not ask for belongs to the web view, whose default handler then
    // receives it.
    if (!window->files_asked)
        return;
    window->files_asked = false;
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    window->owner->files_dragged(*window, "drop", paths);
    // Tells the source that the drop succeeded and, with FALSE, that it must not delete its files
    // as it would after a move.
    gtk_drag_finish(context, TRUE, FALSE, time);
    // The web view would otherwise load the dropped file as a page.
    g_signal_stop_emission_by_name(view, "drag-data-received");
}

// Keeps the reply and its context until the core answers, on whichever thread.
Respond page_responder(HostWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Holds one reference each on the reply and the context, given back in the destructor. Copying
    // is deleted because a copy would give them back twice; the callbacks share one instance
    // through a shared_ptr, which also keeps them copyable for std::function.
    struct Pending {
        Pending(WebKitScriptMessageReply* r, JSCContext* c, std::weak_ptr<bool> a)
            : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))),
              alive(std::move(a)) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending() {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        }
        WebKitScriptMessageReply* reply;
        JSCContext* context;
        std::weak_ptr<bool> alive;
    };
    auto pending = std::make_shared<Pending>(reply, jsc_value_get_context(message), window.alive);
    return [pending](bool ok, std::string json) {
        post_to_main([pending, text = reply_envelope(ok, json)]() mutable {
            // Tested on the main thread, where windows are also destroyed, so the window cannot go
            // away between this test and the reply below.
            if (pending->alive.expired())
                return; // the page has gone; its answer goes nowhere
            JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
        });
    };
}

// sodium_memcmp takes a single length, so the sizes must match first. Its running time does not
// depend on where the contents differ.
bool keys_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

// Builds the page's end of the bridge. It does nothing outside the program's scheme or in a nested
// frame. `call` sends key, command and arguments as one JSON text; receive accepts `args` only as
// a string, so the caller encodes them beforehand. Events that come before the first sink wait in
// `early`, up to 256: of 300 early events the last 44 are dropped. The first sink to register gets
// that queue, and later sinks see only new events.
std::string bridge_script(std::string_view key, std::string_view label) {
    return "(() => {\n"
           "  if (location.protocol !== " +
           js_string(std::string(platform::kPageScheme) + ":") +
           " || window.top !== window) return;\n"
           "  const key = " +
           js_string(key) +
           ";\n"
           "  const port = window.webkit.messageHandlers." +
           kHandlerName +
           ";\n"
           "  const sinks = [];\n"
           "  let early = [];\n"
           "  Object.defineProperty(window, \"__BRINDLET__\", { value: Object.freeze({\n"
           "    label: " +
           js_string(label) +
           ",\n"
           "    call: (cmd, args) => port.postMessage(JSON.stringify({ key, cmd, args })),\n"
           "    onEvent: (sink) => { sinks.push(sink); const q = early; early = [];\n"
           "      for (const [e, p] of q) sink(e, p); },\n"
           "  }) });\n"
           "  Object.defineProperty(window, \"__brindletEvent\", { value: (event, payload) => {\n"
           "    if (sinks.length === 0) { if (early.length < 256) early.push([event, payload]); "
           "return; }\n"
           "    // A failing sink is reported on its own and keeps no other from the event.\n"
           "    for (const sink of sinks) {\n"
           "      try { sink(event, payload); } catch (failure) { setTimeout(() => { throw "
           "failure; }); }\n"
           "    }\n"
           "  } });\n"
           "})();\n";
}

GtkWindows::GtkWindows(GtkWindowsOptions options) : options_(std::move(options)) {}

GtkWindows::~GtkWindows() {
    for (auto& [label, window] : windows_) {
        // Without this, destroying the window would run on_destroy, which erases from `windows_`
        // while this loop is walking it.
        g_signal_handlers_disconnect_by_data(window->window, window.get());
        gtk_widget_destroy(window->window);
    }
}

// Returns null for an unknown label. The map has no lock, so callers must be on the main thread.
HostWindow* GtkWindows::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// The lambda may capture locals by reference because run_on_main returns only after it has run.
Status GtkWindows::create_window(const platform::WindowConfig& config) {
    Status status;
    run_on_main([&] { status = create_on_main(config); });
    return status;
}

// Builds content manager, view and window in that order, and stores the record last. The early
// returns come before any widget exists, so they leave nothing to undo.
Status GtkWindows::create_on_main(const platform::WindowConfig& config) {
    if (find(config.label))
        return fail("a window with the label `" + config.label + "` already exists");
    WebKitWebContext* context = options_.context();
    if (!context)
        return fail("the web view could not be prepared");
    auto record = std::make_unique<HostWindow>();
    HostWindow* w = record.get();
    w->owner = this;
    w->label = config.label;
    w->guard = config.guard;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The script has to be in place before the load starts, since it runs at document start, ahead
    // of the page's own scripts.
    WebKitUserScript* script = webkit_user_script_new(
        bridge_script(options_.key, config.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so no message can arrive while nobody is
    // listening.
    g_signal_connect(content, "script-message-with-reply-received::brindlet",
                     G_CALLBACK(on_script_message), w);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                           nullptr);

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, nullptr));
    // The view holds its own reference to the content manager, so the one from its creation is
    // given back here.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_webgl(settings, FALSE); // no page draws with it
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(w->view, "drag-leave", G_CALLBACK(on_drag_leave), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data), w);
    // The minimum is set on the view rather than the window; as the view fills the window, the
    // window cannot be made smaller than it.
    gtk_widget_set_size_request(GTK_WIDGET(w->view), config.min_width, config.min_height);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w->window), config.width, config.height);
    gtk_window_set_keep_above(GTK_WINDOW(w->window), config.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), config.skip_taskbar);
    gtk_window_set_focus_on_map(GTK_WINDOW(w->window), config.focus_on_show);
    // A position counts only when both coordinates are given; with just one, placement is left to
    // the window manager.
    if (config.x && config.y)
        gtk_window_move(GTK_WINDOW(w->window), *config.x, *config.y);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus_in), w);
    // The view is shown even if the window stays hidden, so that a later show has to deal with the
    // window alone.
    gtk_widget_show(GTK_WIDGET(w->view));
    webkit_web_view_load_uri(w->view, page_url(config.url).c_str());
    if (config.visible)
        gtk_widget_show(w->window);
    // Moving the unique_ptr into the map leaves the record at its address, so the pointer `w`
    // given to the signal handlers stays valid.
    windows_.emplace(config.label, std::move(record));
    return {};
}

bool GtkWindows::has_window(std::string_view label) {
    bool found = false;
    run_on_main([&] { found = find(label) != nullptr; });
    return found;
}

// Looks up the label and runs the action in one step on the main thread, so the window cannot
// vanish in between. The actions return nothing: success means that the window was found, not that
// the window manager did as asked.
Status GtkWindows::with_window(std::string_view label,
                               const std::function<void(HostWindow&)>& action) {
    Status status;
    run_on_main([&] {
        if (HostWindow* w = find(label))
            action(*w);
        else
            status = fail("window not found: " + std::string(label));
    });
    return status;
}

Status GtkWindows::show(std::string_view label) {
    return with_window(label, [](HostWindow& w) { gtk_widget_show(w.window); });
}

Status GtkWindows::hide(std::string_view label) {
    return with_window(label, [](HostWindow& w) { gtk_widget_hide(w.window); });
}

Status GtkWindows::unminimize(std::string_view label) {
    return with_window(label, [](HostWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

Status GtkWindows::focus(std::string_view label) {
    // Presenting also shows a hidden window and raises a minimized one.
    return with_window(label, [](HostWindow& w) { gtk_window_present(GTK_WINDOW(w.window)); });
}

Status GtkWindows::close_window(std::string_view label) {
    // Goes through delete-event like a click on the close button, so `on_close_request` can still
    // keep the window open.
    return with_window(label, [](HostWindow& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

// An unknown label gives an error, not false. The value is GTK's own visible flag, so a minimized
// or covered window still counts as visible.
Result<bool> GtkWindows::is_visible(std::string_view label) {
    bool visible = false;
    BRINDLET_TRY(
        with_window(label, [&](HostWindow& w) { visible = gtk_widget_get_visible(w.window); }));
    return visible;
}

std::optional<platform::WorkArea> GtkWindows::primary_work_area() {
    std::optional<platform::WorkArea> area;
    run_on_main([&] {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
        // Some displays name no primary monitor; the first one stands in. With no display or no
        // monitor the result stays empty.
        if (!monitor && display)
            monitor = gdk_display_get_monitor(display, 0);
        if (!monitor)
            return;
        GdkRectangle r;
        gdk_monitor_get_workarea(monitor, &r);
        area = platform::WorkArea{r.x, r.y, r.width, r.height};
    });
    return area;
}

Status GtkWindows::set_title(std::string_view label, const std::string& title) {
    return with_window(
        label, [&](HostWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window), title.c_str()); });
}

Status GtkWindows::set_zoom(std::string_view label, double factor) {
    // A factor of 1.0 is the normal size, and 1.5 shows the page at 150 percent.
    return with_window(label,
                       [&](HostWindow& w) { webkit_web_view_set_zoom_level(w.view, factor); });
}

Status GtkWindows::start_dragging(std::string_view label) {
    return with_window(label, [](HostWindow& w) {
        GdkWindow* surface = gtk_widget_get_window(w.window);
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        // The surface is null until the window has been realized, and a seat may have no pointer;
        // there is nothing to drag then.
        if (!surface || !pointer)
            return;
        int x = 0, y = 0;
        // The position is in root window coordinates, which is what the move drag below expects.
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gdk_window_begin_move_drag_for_device(surface, pointer, GDK_BUTTON_PRIMARY, x, y,
                                              gtk_get_current_event_time());
    });
}

// Gives null for an unknown label. The pointer is borrowed and holds only as long as the window
// exists.
WebKitWebView* GtkWindows::web_view(std::string_view label) {
    HostWindow* w = find(label);
    return w ? w->view : nullptr;
}

GtkWindow* GtkWindows::window(std::string_view label) {
    HostWindow* w = find(label);
    return w ? GTK_WINDOW(w->window) : nullptr;
}

// The payload is passed as a string literal, so sinks receive JSON text and parse it themselves:
// the payload null arrives as the string "null". The leading test in the script skips pages where
// the bridge was not set up.
Status GtkWindows::emit(std::string_view event, std::string_view json_payload,
                        std::optional<std::string_view> target) {
    std::string script = "window.__brindletEvent && window.__brindletEvent(" + js_string(event) +
                         ", " + js_string(json_payload) + ");";
    // The views may point to memory that is gone when the posted lambda runs, so the target is
    // copied, and the script already holds copies of the other two.
    std::optional<std::string> only = target ? std::optional<std::string>(*target) : std::nullopt;
    post_to_main([this, script = std::move(script), only = std::move(only)] {
        // Windows are looked up when the script runs, not when emit was called; a target closed
        // meanwhile simply matches nothing.
        for (auto& [label, w] : windows_) {
            if (only && label != *only)
                continue;
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        }
    });
    return {};
}

void GtkWindows::files_dragged(HostWindow& window, std::string_view kind,
                               const std::vector<std::string>& paths) {
    if (options_.on_dropped)
        for (const std::string& path : paths)
            options_.on_dropped(path);
    // File names on Linux may hold bytes that are not UTF-8; the page sees replacement characters
    // for them. An "enter" is sent as {"kind":"enter","paths":[]}.
    const nlohmann::json payload{{"kind", kind}, {"paths", paths}};
    (void)emit("drag-drop", payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
               window.label);
}

void GtkWindows::receive(HostWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    // The address is null until the view has been given something to load, and is then treated
    // like a foreign page.
    const char* uri = webkit_web_view_get_uri(window.view);
    if (!uri || !is_page_url(uri)) {
        applog::log_line("WARN", "bridge call refused: the page is not one of the program's");
        return;
    }
    char* text = jsc_value_to_string(message);
    // With exceptions off, bad JSON yields a discarded value. It is no object, so the check below
    // refuses it, as it does the empty text used for null.
    nlohmann::json call = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    const bool well_formed = call.is_object() && call.contains("key") && call["key"].is_string() &&
                             call.contains("cmd") && call["cmd"].is_string() &&
                             call.contains("args") && call["args"].is_string();
    if (!well_formed || !keys_equal(call["key"].get<std::string>(), options_.key)) {
        applog::log_line("WARN", "bridge call refused: missing or wrong page key");
        return;
    }
    options_.on_call(platform::Invoke{call["cmd"].get<std::string>(),
                                      call["args"].get<std::string>(), window.label,
                                      page_responder(window, message, reply)});
}

bool GtkWindows::close_requested(HostWindow& window) {
    // Without a handler the answer is false and the window closes.
    return options_.on_close_request && options_.on_close_request(window.label);
}

// Runs from the window's destroy signal. Connected handlers come before GTK's own destruction of
// the child, so the view can still be used here.
void GtkWindows::destroyed(HostWindow& window) {
    // View and content manager are reference counted and may outlive the window; their handlers
    // would then be called with a freed record.
    g_signal_handlers_disconnect_by_data(window.view, &window);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(window.view),
                                         &window);
    auto it = windows_.find(window.label);
    if (it != windows_.end())
        windows_.erase(it); // drops `alive`, so late answers find the page gone
}

void GtkWindows::focused(HostWindow& window) {
    (void)emit("window-focus", "null", window.label);
}

// A guard on the window decides alone. Without one, internal addresses load here and others go to
// `open_external` while the view stays where it is.
bool GtkWindows::navigation_allowed(HostWindow& window, const std::string& url) {
    if (window.guard.allow_navigation)
        return window.guard.allow_navigation(url);
    if (is_default_internal_url(url))
        return true;
    if (options_.open_external)
        options_.open_external(url);
    return false;
}

// The window's own handler takes precedence over `open_external`; with neither set, the request is
// dropped.
void GtkWindows::new_window_requested(HostWindow& window, const std::string& url) {
    if (window.guard.on_new_window)
        window.guard.on_new_window(url);
    else if (options_.open_external)
        options_.open_external(url);
}

} // namespace brindlet::host
