#include "host/popup_menu.h"

#include "cmd/dispatch.h"
#include "host/gtk_windows.h"
#include "host/menu_request.h"
#include "host/page_bridge.h"

#include <cmath>
#include <gtk/gtk.h>

namespace brindlet::host {
namespace {

constexpr const char* kIdKey = "brindlet-menu-id";

// One open menu's call; answered once, by the chosen entry or by the menu closing without one.
struct OpenMenu {
    Respond respond;
    bool answered = false;
    GtkWidget* menu = nullptr;

    void answer(const std::string* id) {
        if (answered)
            return;
        answered = true;
        respond(true, menu_answer(id));
    }
};

void on_activate(GtkMenuItem* item, gpointer data) {
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), kIdKey));
    static_cast<OpenMenu*>(data)->answer(id);
}

// GTK deactivates the menu before it activates the chosen item, so the empty answer waits for
// the next turn of the loop, when a choice would already have answered.
gboolean after_close(gpointer data) {
    std::unique_ptr<OpenMenu> open(static_cast<OpenMenu*>(data));
    open->answer(nullptr);
    gtk_widget_destroy(open->menu);
    g_object_unref(open->menu);
    return G_SOURCE_REMOVE;
}

void on_deactivate(GtkMenuShell*, gpointer data) {
    g_idle_add(after_close, data);
}

void show_menu(const MenuRequest& request, WebKitWebView* view, Respond respond) {
    // Held until the answer, even if the window goes away first.
    auto* open =
        new OpenMenu{std::move(respond), false, GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))};
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_menu_attach_to_widget(GTK_MENU(open->menu), toplevel, nullptr);
    for (const MenuEntry& entry : request.entries) {
        // A plain label: no mnemonics or markup from the page's text.
        GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
        g_object_set_data_full(G_OBJECT(item), kIdKey, new std::string(entry.id),
                               [](gpointer id) { delete static_cast<std::string*>(id); });
        g_signal_connect(item, "activate", G_CALLBACK(on_activate), open);
        gtk_menu_shell_append(GTK_MENU_SHELL(open->menu), item);
    }
    gtk_widget_show_all(open->menu);
    g_signal_connect(open->menu, "deactivate", G_CALLBACK(on_deactivate), open);
    // Page pixels times the page zoom are the web view's logical pixels.
    const double zoom = webkit_web_view_get_zoom_level(view);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), toplevel,
                                     static_cast<int>(std::lround(request.x * zoom)),
                                     static_cast<int>(std::lround(request.y * zoom)), &x, &y);
    const GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(open->menu), gtk_widget_get_window(toplevel), &at,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

} // namespace

// Framework commands run on the main thread, where the bridge receives the pages' calls.
void add_popup_menu_command(PageBridge& bridge, std::shared_ptr<GtkWindows> windows) {
    bridge.add("plugin:menu|popup", [windows](const nlohmann::json& args, const std::string& label,
                                              Respond respond) {
        auto request = read_menu_request(args);
        WebKitWebView* view = windows->web_view(label);
        if (!request || !view) {
            respond(false, cmd::json_string(request ? "no such window" : request.error()));
            return;
        }
        show_menu(*request, view, std::move(respond));
    });
}

} // namespace brindlet::host
