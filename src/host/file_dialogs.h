// The file-open and save dialogs a page asks for: the desktop's own chooser, answered when the
// user responds, so the page's call stays open meanwhile and the loop keeps running.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace brindlet::host {

class GtkWindows;
class PageBridge;

// Each path a dialog answers, with "read" (open) or "save", before the page gets it.
using OnPicked = std::function<void(const std::string& path, std::string_view purpose)>;

// Adds "plugin:dialog|open" and "plugin:dialog|save".
void add_file_dialog_commands(PageBridge& bridge, std::shared_ptr<GtkWindows> windows,
                              OnPicked on_picked);

} // namespace brindlet::host
