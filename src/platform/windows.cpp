/*
 * Brings the main window forward: made visible first, then restored, and focused last.
 */
#include "platform/windows.h"

namespace brindlet::platform {

void focus_main_window(WindowsHost& windows) {
    if (!windows.has_window("main"))
        return;
    (void)windows.show("main");
    (void)windows.unminimize("main");
    (void)windows.focus("main");
}

} // namespace brindlet::platform
