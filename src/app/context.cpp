/*
 * Builds the platform configuration from constants: product identity, one window named "main" and
 * the two link schemes, "mailto" and the program's own.
 */
#include "app/context.h"

#include "app/version.h"

namespace brindlet::app {

platform::AppConfig generated_context() {
    platform::AppConfig config;
    config.product_name = kProductName;
    config.version = kVersion;
    config.identifier = platform::kAppId;
    config.windows.push_back(
        platform::WindowConfig{"main", "index.html", kProductName, 1320, 820, 960, 600, true, {}});
    config.deep_link_schemes = {"mailto", "brindlet"};
    return config;
}

} // namespace brindlet::app
