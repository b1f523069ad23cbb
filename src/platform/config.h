// The application's configuration as the build generates it.
#pragma once

#include "platform/windows.h"

#include <string>
#include <string_view>
#include <vector>

namespace brindlet::platform {

// The program's identity: names the data, config and scratch folders and the keyring entry.
inline constexpr const char* kAppId = "xq.brindlet.app";

// The scheme the program's own pages are served from; distinct from the deep-link
// scheme "brindlet".
inline constexpr std::string_view kPageScheme = "brindlet-app";
inline constexpr std::string_view kPageOrigin = "brindlet-app://localhost";

struct AppConfig {
    std::string product_name;
    std::string version;               // numbers separated by dots
    std::string identifier;            // reverse-domain; names the data and local data folders
    std::vector<WindowConfig> windows; // the first is the main window
    std::vector<std::string> deep_link_schemes;
};

} // namespace brindlet::platform
