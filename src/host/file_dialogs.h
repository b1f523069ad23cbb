// The file-open and save dialogs a page asks for: the desktop's own chooser, answered when the
// user responds, so the page's call stays open meanwhile and the loop keeps running.
#pragma once

#include <memory>

namespace brindlet::host {

class GtkWindows;
class PageBridge;

// Adds "plugin:dialog|open" and "plugin:dialog|save".
void add_file_dialog_commands(PageBridge& bridge, std::shared_ptr<GtkWindows> windows);

} // namespace brindlet::host
