/*
 * Shows notifications, keeps an unread icon in the tray and sets the clipboard, each through its
 * GLib-based library. A toast with buttons outlives show_toast: an extra reference keeps the
 * notification alive, its Pending record carries the callback, and the action or the close signal
 * answers and drops that reference. The tray icon is created by the first set_unread, updated by
 * later ones and released by remove_unread. Clipboard text is handed to the default main context,
 * so the caller may be on another thread.
 */
#include "platform/linux/desktop_services.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

namespace brindlet::platform::linux_desktop {
namespace {

constexpr const char* kAppName = "Brindlet";

// Runs fn on the default main context, inline when already there.
void on_main_context(std::function<void()> fn) {
    // Ownership of the context is tested, not the thread's identity: a call made while this thread
    // does not hold the default context is queued.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    auto* heap = new std::function<void()>(std::move(fn));
    // The function is deleted by the destroy callback, not by the callback that runs it, so it is
    // also freed if the source is removed before it ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

Status ensure_notify() {
    // Each toast comes through here, so an initialised library is left as it is.
    if (notify_is_initted() || notify_init(kAppName))
        return {};
    return fail("notify_init failed");
}

bool server_has_markup() {
    // The caller owns both the list and its strings. An empty list gives false, and the body is
    // then sent unescaped.
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* c = caps; c; c = c->next)
        markup = markup || g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0;
    g_list_free_full(caps, g_free);
    return markup;
}

// Holds the response until the notification acts or closes; the notification keeps it.
struct Pending {
    ToastResponse respond;
    bool answered = false;
    void answer(std::optional<std::string> action) {
        if (answered)
            return;
        // Set before the callback runs, so a nested answer is ignored. A close that follows an
        // action finds it set and neither answers again nor drops a second reference.
        answered = true;
        if (respond)
            respond(std::move(action));
    }
};

} // namespace

std::string notification_body(std::string_view body, bool markup) {
    if (!markup)
        return std::string(body);
    // With markup on, "a < b" has to go out as "a &lt; b" or the server would read the sign as a
    // tag. A server without markup would show the entity itself, hence the plain copy above.
    gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

LibnotifyNotifications::LibnotifyNotifications(std::filesystem::path icon)
    : icon_(std::move(icon)) {}

Status LibnotifyNotifications::show(std::string_view title, std::string_view body) {
    return show_toast(Toast{std::string(title), std::string(body), {}}, nullptr);
}

Status LibnotifyNotifications::show_toast(const Toast& toast, ToastResponse on_response) {
    BRINDLET_TRY(ensure_notify());
    const std::string body = notification_body(toast.body, server_has_markup());
    const std::string icon = icon_.string();
    NotifyNotification* n = notify_notification_new(toast.title.c_str(), body.c_str(),
                                                    icon.empty() ? nullptr : icon.c_str());
    notify_notification_set_app_name(n, kAppName);
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string("brindlet"));
    auto* pending = new Pending{std::move(on_response)};
    // The record is tied to the notification's lifetime: the last unref deletes it, and callbacks
    // get it as a borrowed pointer.
    g_object_set_data_full(G_OBJECT(n), "brindlet-pending", pending,
                           [](gpointer p) { delete static_cast<Pending*>(p); });
    if (!toast.buttons.empty()) {
        auto act = [](NotifyNotification* self, char* action, gpointer data) {
            // The answer comes before the unref, because dropping the last reference also deletes
            // the record that data points to.
            static_cast<Pending*>(data)->answer(std::string(action));
            g_object_unref(self);
        };
        // "default" is the action a server reports when the notification itself is clicked, so a
        // click on the body is answered like a button. Without buttons nothing is connected, and
        // the response is not called.
        notify_notification_add_action(n, "default", toast.title.c_str(), act, pending, nullptr);
        for (const auto& button : toast.buttons)
            notify_notification_add_action(n, button.action.c_str(), button.label.c_str(), act,
                                           pending, nullptr);
        // The notification stays referenced until it acts or closes.
        g_object_ref(n);
        g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* self, gpointer data) {
                             auto* p = static_cast<Pending*>(data);
                             if (!p->answered) {
                                 p->answer(std::nullopt);
                                 g_object_unref(self);
                             }
                         }),
                         pending);
    }
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    std::string text;
    if (!shown) {
        text = error ? error->message : "notification failed";
        if (error)
            g_error_free(error);
        // A notification that was not shown has no action or close to wait for, so its extra
        // reference is dropped here. The failure is reported through the returned status, not
        // through the response.
        if (!toast.buttons.empty())
            g_object_unref(n); // the reference kept for the answer
    }
    // Drops the reference from creation. Without buttons this is the last one held here; with them
    // the extra reference remains.
    g_object_unref(n);
    if (!shown)
        return fail(text);
    return {};
}

IndicatorTray::~IndicatorTray() {
    remove_unread();
}

bool IndicatorTray::has_unread() {
    return indicator_ != nullptr;
}

Status IndicatorTray::set_unread(std::string_view title, std::string_view tooltip) {
    // The C calls below need a terminating NUL, which a string_view does not promise.
    const std::string label(title);
    const std::string tip(tooltip);
    if (!indicator_) {
        auto* indicator =
            app_indicator_new("unread", "mail-unread", APP_INDICATOR_CATEGORY_COMMUNICATIONS);
        if (!indicator)
            return fail("the tray icon could not be created");
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* item = gtk_menu_item_new_with_label(kAppName);
        // The handler holds a plain pointer to this tray, so the object must stay at its address
        // while the menu exists. on_activate is read at the click and may be set or changed after
        // the icon appears.
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer self) {
                             auto* tray = static_cast<IndicatorTray*>(self);
                             if (tray->on_activate)
                                 tray->on_activate();
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        indicator_ = indicator;
        // This reference is the tray's own and is given back in remove_unread.
        menu_ = g_object_ref_sink(menu);
    }
    auto* indicator = static_cast<AppIndicator*>(indicator_);
    app_indicator_set_label(indicator, label.c_str(), nullptr);
    app_indicator_set_title(indicator, tip.c_str());
    return {};
}

void IndicatorTray::remove_unread() {
    if (!indicator_)
        return;
    auto* indicator = static_cast<AppIndicator*>(indicator_);
    // Hides the icon first, so it leaves the tray even if something else still holds a reference
    // to the indicator.
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator);
    g_object_unref(menu_);
    // The null pointer is what has_unread reports and what makes the next set_unread build a new
    // icon. It also lets the destructor follow an earlier removal without a second release.
    indicator_ = nullptr;
    menu_ = nullptr;
}

void DesktopClipboard::set_text(std::string_view text) {
    // The text is copied into the closure because the caller's view may be gone when a queued call
    // runs.
    on_main_context([copy = std::string(text)] {
        GtkClipboard* board = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(board, copy.c_str(), static_cast<gint>(copy.size()));
        // Asks a clipboard manager to keep the text, so it can still be pasted after the program
        // exits.
        gtk_clipboard_store(board);
    });
}

} // namespace brindlet::platform::linux_desktop
