// The application handle: every framework service the core reaches, in one
// value that is cheap to copy and safe to use from any thread.
#pragma once

#include "platform/config.h"
#include "platform/paths.h"
#include "platform/services.h"
#include "platform/state_manager.h"
#include "platform/windows.h"

#include <memory>

namespace brindlet::platform {

class AppHandle {
public:
    std::shared_ptr<const AppConfig> config;
    std::shared_ptr<WindowsHost> windows;
    std::shared_ptr<PathResolver> paths;
    std::shared_ptr<StateManager> state;
    std::shared_ptr<Updater> updater;
    std::shared_ptr<Restarter> restarter;
    std::shared_ptr<Autostart> autostart;
    std::shared_ptr<DeepLinks> deep_links;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<Notifications> notifications;
    std::shared_ptr<Tray> tray;           // null where the host has none
    std::shared_ptr<Clipboard> clipboard; // null where the host has none
};

} // namespace brindlet::platform
