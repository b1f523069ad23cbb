// The pop-up menu a page opens: GTK's menu shows the page's entries, and the page's call is
// answered with the entry the user chose, or null when the menu closes without a choice.
#include "desktop/gtk_loop.h"
#include "host/gtk_windows.h"
#include "host/page_bridge.h"
#include "host/popup_menu.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

using desktop_test::page_eval;
using desktop_test::run_until;

// Joins real GTK windows to a page bridge that knows the menu command. A test opens the page,
// sends a call, acts on GTK's menu as the user would and then reads the answer the page stored in
// window.answer.
class PopupMenuTest : public testing::Test {
protected:
    void SetUp() override {
        GtkWindowsOptions options;
        options.context = desktop_test::shared_web_context;
        options.key = "popup-menu-test-key";
        options.on_call = [this](platform::Invoke call) {
            bridge.handle(std::move(call));
        };
        windows = std::make_shared<GtkWindows>(std::move(options));
        add_popup_menu_command(bridge, windows);
    }

    WebKitWebView* open_main() {
        platform::WindowConfig config;
        config.label = "main";
        config.url = "index.html";
        config.title = "Brindlet";
        config.width = 800;
        config.height = 600;
        EXPECT_TRUE(windows->create_window(config));
        WebKitWebView* view = windows->web_view("main");
        // Waits for window.__BRINDLET__ as well as for the load, since call() uses that object at
        // once.
        EXPECT_TRUE(run_until([&] {
            return !webkit_web_view_is_loading(view) &&
                   page_eval(view, "return typeof window.__BRINDLET__") == "object";
        }));
        return view;
    }

    // Starts the call without waiting: the answer comes only once the menu closes.
    static void call(WebKitWebView* view, const nlohmann::json& args) {
        // The inner dump() makes JSON text of the arguments and the outer one quotes that text as
        // a JavaScript string, so quotes inside the labels cannot end the script's literal.
        page_eval(view, "window.answer = 'pending'; "
                        "window.__BRINDLET__.call('plugin:menu|popup', " +
                            nlohmann::json(args.dump()).dump() +
                            ").then((v) => { window.answer = v; }); return 'sent'");
    }

    // When the time runs out this returns "pending", which the caller's comparison then reports.
    static std::string answer_when_given(WebKitWebView* view) {
        std::string answer = "pending";
        run_until([&] {
            answer = page_eval(view, "return String(window.answer)").value_or("");
            return answer != "pending";
        });
        return answer;
    }

    // The menu on screen, once GTK has mapped it.
    static GtkMenuShell* shown_menu() {
        GtkMenuShell* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            // GTK shows a menu inside a toplevel of its own, so the menu is looked for as a
            // toplevel's child. The mapped check passes over menus that exist but are not on
            // screen.
            GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
            if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(child))
                found = GTK_MENU_SHELL(child);
        }
        g_list_free(toplevels);
        return found;
    }

    // Keeps the order of the menu's children, so a test can compare the order of the entries as
    // well as their texts.
    static std::vector<std::string> labels(GtkMenuShell* menu) {
        std::vector<std::string> out;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* item = children; item; item = item->next)
            out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
        g_list_free(children);
        return out;
    }

    PageBridge bridge{[](platform::Invoke call) {
        call.respond(false, R"("no core here")");
    }};
    std::shared_ptr<GtkWindows> windows;
};

// The ids differ from the positions: the entry at index 1 has the id "11", so an answer made from
// the index would fail the test.
const nlohmann::json kSnooze = {{"items",
                                 {{{"id", "7"}, {"text", "5 min. prieš pradžią"}},
                                  {{"id", "11"}, {"text", "1 min. prieš pradžią"}},
                                  {{"id", "12"}, {"text", "Prasidedant"}}}},
                                {"x", 20},
                                {"y", 40}};

TEST_F(PopupMenuTest, TheChosenEntryAnswersItsId) {
    WebKitWebView* view = open_main();
    call(view, kSnooze);
    ASSERT_TRUE(run_until([] { return shown_menu() != nullptr; }));
    GtkMenuShell* menu = shown_menu();
    EXPECT_EQ(labels(menu), (std::vector<std::string>{"5 min. prieš pradžią",
                                                      "1 min. prieš pradžią", "Prasidedant"}));
    // Index 1 below is the second entry, the one with the id "11". The list is the caller's to
    // free, the items in it are not.
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    // As a click does: the menu closes first, then the item activates.
    gtk_menu_shell_activate_item(menu, GTK_WIDGET(g_list_nth_data(children, 1)), TRUE);
    g_list_free(children);
    EXPECT_EQ(answer_when_given(view), R"({"ok":true,"value":"11"})");
    EXPECT_TRUE(run_until([] { return shown_menu() == nullptr; }));
}

TEST_F(PopupMenuTest, ClosingWithoutAChoiceAnswersNullAndABadRequestIsRefused) {
    WebKitWebView* view = open_main();
    call(view, kSnooze);
    ASSERT_TRUE(run_until([] { return shown_menu() != nullptr; }));
    // Closes the menu with no item activated, as a click elsewhere does.
    gtk_menu_shell_deactivate(shown_menu());
    EXPECT_EQ(answer_when_given(view), R"({"ok":true,"value":null})");

    // Awaits the call directly, unlike call(): a refused request needs no user, so the answer
    // comes without a menu having to close.
    const std::string refused =
        page_eval(view, "return await window.__BRINDLET__.call('plugin:menu|popup', "
                        "'{\"items\":[],\"x\":0,\"y\":0}')")
            .value_or("");
    EXPECT_NE(refused.find(R"("ok":false)"), std::string::npos) << refused;
    // The refusal must come instead of a menu: an empty list of items may not leave one on screen.
    EXPECT_EQ(shown_menu(), nullptr);
}

} // namespace
} // namespace brindlet::host
