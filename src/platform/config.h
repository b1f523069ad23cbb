// The application's configuration as the build generates it.
#pragma once

#include "platform/windows.h"

#include <string>
#include <vector>

namespace brindlet::platform {

struct AppConfig {
    std::string product_name;
    std::string version;               // numbers separated by dots
    std::string identifier;            // reverse-domain; names the data and local data folders
    std::vector<WindowConfig> windows; // the first is the main window
    std::vector<std::string> deep_link_schemes;
};

} // namespace brindlet::platform
