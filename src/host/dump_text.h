// Test builds only: prints the main window's visible text once its view has rendered, so a desktop
// test can read what the user would see.
#pragma once

#include <memory>

namespace brindlet::host {

class GtkWindows;

void dump_main_text_once_rendered(std::shared_ptr<GtkWindows> windows);

} // namespace brindlet::host
