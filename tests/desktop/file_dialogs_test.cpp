// The file dialogs a page opens: the chooser shows what the page asked for, and the page's call
// is answered when the user responds. Without a desktop portal the native dialog is GTK's own
// window, which the test answers as the user would.
#include "desktop/gtk_loop.h"
#include "host/file_dialogs.h"
#include "host/gtk_windows.h"
#include "host/page_bridge.h"

#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

using desktop_test::page_eval;
using desktop_test::run_until;

// Joins real GTK windows to a page bridge, so that a call made in the page travels through on_call
// and bridge.handle to the dialog commands, and its answer ends up in the page's window.answer. A
// test keeps the order open_main, call, wait_for_dialog, a press of a button, answer_when_given.
class FileDialogTest : public testing::Test {
protected:
    void SetUp() override {
        GtkWindowsOptions options;
        options.context = desktop_test::shared_web_context;
        options.key = "file-dialog-test-key";
        // Reaches the bridge through the fixture, so the dialog commands added further down are
        // there by the time a loaded page makes a call.
        options.on_call = [this](platform::Invoke call) {
            bridge.handle(std::move(call));
        };
        windows = std::make_shared<GtkWindows>(std::move(options));
        // Stands in for the core: each chosen path is kept with its purpose ("read" or "save" in
        // the tests below) for comparison with what the user picked.
        add_file_dialog_commands(bridge, windows,
                                 [this](const std::string& path, std::string_view purpose) {
                                     picks.emplace_back(path, purpose);
                                 });
        folder = std::filesystem::path(g_get_user_cache_dir()) / "dialog-test";
        std::filesystem::create_directories(folder);
    }

    // A test that stops at a failed ASSERT can leave its dialog open. The toplevel list belongs to
    // the whole process, so without this cancel the next test's shown_dialog() could find the old
    // one.
    void TearDown() override {
        if (GtkFileChooserDialog* left = shown_dialog())
            gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
        std::filesystem::remove_all(folder);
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
        // A finished load is not enough: call() uses window.__BRINDLET__ at once, so that object
        // must exist too. A script that fails gives an empty optional, which is unequal to
        // "object" and leads to another round.
        EXPECT_TRUE(run_until([&] {
            return !webkit_web_view_is_loading(view) &&
                   page_eval(view, "return typeof window.__BRINDLET__") == "object";
        }));
        return view;
    }

    // Starts the call without waiting: the answer comes only once the dialog is answered.
    static void call(WebKitWebView* view, const std::string& command, const std::string& options) {
        // The options go in as JSON text, and dump() below turns the whole into a quoted
        // JavaScript string. {"multiple":true} thus reaches the page's call as the text
        // {"options":{"multiple":true}}.
        const std::string args = R"({"options":)" + options + "}";
        // 'pending' is set before each call, so that the answer to an earlier one cannot pass for
        // the new one. The script returns 'sent' without awaiting the promise, as page_eval would
        // otherwise wait for a user who has not acted yet.
        page_eval(view, "window.answer = 'pending'; window.__BRINDLET__.call('" + command + "', " +
                            nlohmann::json(args).dump() +
                            ").then((v) => { window.answer = v; }); return 'sent'");
    }

    // A time-out is not reported here: "pending" is returned, and the caller's comparison fails on
    // it. A script that fails counts as "", which ends the wait as well.
    static std::string answer_when_given(WebKitWebView* view) {
        std::string answer = "pending";
        run_until([&] {
            answer = page_eval(view, "return String(window.answer)").value_or("");
            return answer != "pending";
        });
        return answer;
    }

    // Searches the toplevels of the whole process and gives nullptr when no chooser is visible; of
    // several, the last in the list wins.
    static GtkFileChooserDialog* shown_dialog() {
        GtkFileChooserDialog* found = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) &&
                gtk_widget_get_visible(GTK_WIDGET(item->data)))
                found = GTK_FILE_CHOOSER_DIALOG(item->data);
        // Frees the list cells alone; the windows in them belong to GTK.
        g_list_free(toplevels);
        return found;
    }

    // After a time-out this returns nullptr besides failing the EXPECT, so callers ASSERT on the
    // result before they use it.
    static GtkFileChooserDialog* wait_for_dialog() {
        EXPECT_TRUE(run_until([] { return shown_dialog() != nullptr; }));
        return shown_dialog();
    }

    std::string touch(const std::string& name) const {
        const std::string path = (folder / name).string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a chooser looks for it.
        std::ofstream(path) << "x";
        return path;
    }

    // The value must be JSON already: reply("null") gives {"ok":true,"value":null}, while a path
    // has to be dumped first to get its quotes.
    static std::string reply(const std::string& value_json) {
        return R"({"ok":true,"value":)" + value_json + "}";
    }

    PageBridge bridge{[](platform::Invoke call) {
        call.respond(false, R"("no core here")");
    }};
    std::shared_ptr<GtkWindows> windows;
    std::filesystem::path folder;
    // What the dialogs handed to the core before the page got the answer.
    std::vector<std::pair<std::string, std::string>> picks;
};

using Picks = std::vector<std::pair<std::string, std::string>>;

// Clicks the dialog's button as the user would; a save dialog checks the name before it answers.
void press(GtkFileChooserDialog* dialog, GtkResponseType response) {
    gtk_button_clicked(
        GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

// Only the display name is filled in and flagged as present, so the filter has to decide by the
// name; a rule that needs another field, such as the MIME type, does not match.
bool filter_takes(GtkFileFilter* filter, const char* name) {
    GtkFileFilterInfo info{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, name, nullptr};
    return gtk_file_filter_filter(filter, &info);
}

TEST_F(FileDialogTest, OpenShowsWhatThePageAskedAndCancelAnswersNull) {
    WebKitWebView* view = open_main();
    call(view, "plugin:dialog|open",
         R"({"title":"Screenshots","multiple":true,
             "filters":[{"name":"Images","extensions":["png","jpg"]}]})");
    GtkFileChooserDialog* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Screenshots");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), windows->window("main"));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    ASSERT_EQ(g_slist_length(filters), 1u);
    // Read before the list is freed. Freeing drops the cells only, and the chooser keeps the
    // filter alive for the checks below.
    auto* images = GTK_FILE_FILTER(filters->data);
    g_slist_free(filters);
    EXPECT_STREQ(gtk_file_filter_get_name(images), "Images");
    // The page asked for "png" in lower case, so this also demands that case is ignored.
    EXPECT_TRUE(filter_takes(images, "shot.PNG"));
    EXPECT_TRUE(filter_takes(images, "shot.jpg"));
    EXPECT_FALSE(filter_takes(images, "notes.txt"));
    EXPECT_EQ(page_eval(view, "return String(window.answer)"), "pending")
        << "answered before the user";

    // Cancelling gives null even though several files were allowed, not an empty array, and
    // nothing is handed to the core.
    press(dialog, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answer_when_given(view), reply("null"));
    EXPECT_TRUE(picks.empty());
}

TEST_F(FileDialogTest, ChosenFilesAreAnArrayWhenSeveralMayBeChosen) {
    WebKitWebView* view = open_main();
    const std::string path = touch("shot.png");
    // The same file is chosen in both rounds, so only the option decides the form: an array of one
    // path with "multiple", a bare string without it.
    for (const auto& [options, answer] : std::vector<std::pair<std::string, std::string>>{
             {R"({"multiple":true})", "[" + nlohmann::json(path).dump() + "]"},
             {R"({})", nlohmann::json(path).dump()},
         }) {
        call(view, "plugin:dialog|open", options);
        GtkFileChooserDialog* dialog = wait_for_dialog();
        ASSERT_NE(dialog, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_select_filename(chooser, path.c_str());
        // The selection takes effect only as the loop runs, so the button is pressed once the
        // chooser itself reports a file.
        ASSERT_TRUE(run_until([&] {
            GSList* chosen = gtk_file_chooser_get_filenames(chooser);
            const bool ready = chosen != nullptr;
            g_slist_free_full(chosen, g_free);
            return ready;
        }));
        press(dialog, GTK_RESPONSE_ACCEPT);
        EXPECT_EQ(answer_when_given(view), reply(answer)) << options;
        // The second round looks for a visible dialog right away and could otherwise pick up this
        // one while it is still closing.
        ASSERT_TRUE(run_until([] { return shown_dialog() == nullptr; }));
    }
    EXPECT_EQ(picks, (Picks{{path, "read"}, {path, "read"}}));
}

TEST_F(FileDialogTest, SaveProposesTheDefaultPathAndAnswersOnePath) {
    WebKitWebView* view = open_main();
    // Named but never created: with an existing file, the overwrite confirmation checked below
    // would put a question between the click and the answer.
    const std::string proposed = (folder / "report.txt").string();
    call(view, "plugin:dialog|save", R"({"defaultPath":)" + nlohmann::json(proposed).dump() + "}");
    GtkFileChooserDialog* dialog = wait_for_dialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "report.txt");
    g_free(name);
    // The dialog sets its folder asynchronously; a click before that is ignored.
    ASSERT_TRUE(run_until([&] {
        char* current = gtk_file_chooser_get_filename(chooser);
        const bool ready = current != nullptr && proposed == current;
        g_free(current);
        return ready;
    }));

    press(dialog, GTK_RESPONSE_ACCEPT);
    EXPECT_EQ(answer_when_given(view), reply(nlohmann::json(proposed).dump()));
    EXPECT_EQ(picks, (Picks{{proposed, "save"}}));
}

TEST_F(FileDialogTest, MalformedOptionsAnswerAnErrorAndShowNothing) {
    WebKitWebView* view = open_main();
    call(view, "plugin:dialog|open", R"({"multiple":"yes"})");
    const std::string answer = answer_when_given(view);
    // rfind from position 0 can match only at the very start, so this is a prefix test that leaves
    // the rest of the error text open.
    EXPECT_EQ(answer.rfind(R"({"ok":false,"value":"invalid args)", 0), 0u) << answer;
    EXPECT_EQ(shown_dialog(), nullptr);
}

} // namespace
} // namespace brindlet::host
