/*
 * Answers a page's open and save calls with GTK's native file chooser. A registered command reads
 * the arguments, then show_dialog builds the chooser, hangs the call's state on it and returns
 * while the dialog is still open. When the user responds, on_response takes that state back,
 * reports the chosen paths to on_picked and sends the page its answer. Bad arguments are answered
 * at once, with no dialog.
 */
#include "host/file_dialogs.h"

#include "cmd/dispatch.h"
#include "host/dialog_options.h"
#include "host/gtk_windows.h"
#include "host/page_bridge.h"

#include <filesystem>
#include <gtk/gtk.h>

namespace brindlet::host {
namespace {

constexpr const char* kPendingKey = "brindlet-pending-call";

// Belongs to the dialog object while it is open, then to on_response; if the dialog is destroyed
// unanswered, the data's destroy function frees it.
struct PendingCall {
    FileDialogRequest request;
    Respond respond;
    OnPicked on_picked;
};

GtkFileChooserAction action_for(const FileDialogRequest& request) {
    // `save` is tested first, so it wins over `directory`.
    if (request.save)
        return GTK_FILE_CHOOSER_ACTION_SAVE;
    return request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
}

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const DialogFilter& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const std::string& extension : filter.extensions)
            gtk_file_filter_add_pattern(gtk_filter, extension_pattern(extension).c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

// A folder starts the dialog there; a file path proposes its name in its folder.
void propose_save_path(GtkFileChooser* chooser, const std::string& default_path) {
    if (default_path.empty())
        return;
    const std::filesystem::path path(default_path);
    // With an error code, is_directory returns false for a path it cannot examine instead of
    // throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    // "/tmp/a.txt" opens /tmp, if that exists, and proposes a.txt; a bare "a.txt" has no parent
    // and sets the name alone.
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    if (path.has_filename())
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    // The list and its strings belong to the caller, so the names are copied out before both are
    // freed.
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next)
        if (item->data)
            paths.emplace_back(static_cast<const char*>(item->data));
    g_slist_free_full(names, g_free);
    return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer) {
    // Stealing clears the key without running the destroy function, so the call is freed once,
    // here, and a second response finds null.
    std::unique_ptr<PendingCall> call(
        static_cast<PendingCall*>(g_object_steal_data(G_OBJECT(dialog), kPendingKey)));
    if (!call)
        return; // one answer per call, however often the dialog responds
    std::vector<std::string> paths;
    // Cancelling or closing leaves `paths` empty, which dialog_answer turns into a successful
    // null.
    if (response == GTK_RESPONSE_ACCEPT)
        paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
    // The emission holds its own reference; this drops the one the call held.
    g_object_unref(dialog);
    if (call->on_picked)
        for (const std::string& path : paths)
            call->on_picked(path, call->request.save ? "save" : "read");
    auto answer = dialog_answer(call->request, paths);
    if (answer)
        call->respond(true, *answer);
    else
        call->respond(false, cmd::json_string(answer.error()));
}

void show_dialog(FileDialogRequest request, GtkWindow* parent, Respond respond,
                 OnPicked on_picked) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.empty() ? nullptr : request.title.c_str(), parent,
                                    action_for(request), nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    // The same test as in dialog_answer, so several files can be chosen just where the answer is
    // an array.
    gtk_file_chooser_set_select_multiple(chooser, request.multiple && !request.save);
    if (request.save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        propose_save_path(chooser, request.default_path);
    }
    add_filters(chooser, request.filters);
    // The request is moved away here, so title, path and filters must be applied before. The
    // reference from gtk_file_chooser_native_new stays held until on_response.
    g_object_set_data_full(
        G_OBJECT(native), kPendingKey,
        new PendingCall{std::move(request), std::move(respond), std::move(on_picked)},
        [](gpointer call) { delete static_cast<PendingCall*>(call); });
    g_signal_connect(native, "response", G_CALLBACK(on_response), nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// Framework commands run on the main thread, where the bridge receives the pages' calls.
FrameworkCommand dialog_command(Result<FileDialogRequest> (*read)(const nlohmann::json&),
                                std::shared_ptr<GtkWindows> windows, OnPicked on_picked) {
    return [read, windows, on_picked](const nlohmann::json& args, const std::string& label,
                                      Respond respond) {
        auto request = read(args);
        if (!request) {
            respond(false, cmd::json_string(request.error()));
            return;
        }
        // on_picked is copied, since the command may run many times; the label picks the window
        // that becomes the dialog's parent.
        show_dialog(std::move(*request), windows->window(label), std::move(respond), on_picked);
    };
}

} // namespace

void add_file_dialog_commands(PageBridge& bridge, std::shared_ptr<GtkWindows> windows,
                              OnPicked on_picked) {
    bridge.add("plugin:dialog|open", dialog_command(read_open_request, windows, on_picked));
    bridge.add("plugin:dialog|save",
               dialog_command(read_save_request, std::move(windows), std::move(on_picked)));
}

} // namespace brindlet::host
