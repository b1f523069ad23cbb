// The one web context all windows share: the page scheme served from the asset
// table, and website data (local storage) kept under the local data folder.
#pragma once

#include "host/assets/asset_table.h"

#include <filesystem>
#include <webkit2/webkit2.h>

namespace brindlet::host {

// Main thread only. The context lives as long as the program.
WebKitWebContext* create_web_context(const std::filesystem::path& local_data_dir,
                                     const assets::AssetTable& table);

} // namespace brindlet::host
