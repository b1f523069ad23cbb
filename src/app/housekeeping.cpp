#include "app/housekeeping.h"

namespace brindlet::app {

void remove_legacy_launch_agents(platform::AppHandle& /*app*/) {}

void cleanup_temp_folders() {}

void migrate_legacy_data_folder(const std::filesystem::path& /*target*/) {}

} // namespace brindlet::app
