// The pop-up menus a page asks for: a GtkMenu at a point of its window, answered with the
// chosen entry once the menu closes, so the page's call stays open meanwhile.
#pragma once

#include <memory>

namespace brindlet::host {

class GtkWindows;
class PageBridge;

// Adds "plugin:menu|popup".
void add_popup_menu_command(PageBridge& bridge, std::shared_ptr<GtkWindows> windows);

} // namespace brindlet::host
