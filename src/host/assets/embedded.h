// The table generated from the front end's distribution folder at build time.
#pragma once

#include "host/assets/asset_table.h"

namespace brindlet::assets {

const AssetTableData& embedded_assets();

} // namespace brindlet::assets
