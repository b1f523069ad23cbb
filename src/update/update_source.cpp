#include "update/update_source.h"

namespace brindlet::update {

std::optional<std::filesystem::path> find_update_source(state::AppState& /*state*/) {
    return std::nullopt;
}

void watch_update_source(platform::AppHandle /*app*/, std::string /*version*/,
                         std::optional<std::filesystem::path> /*source_dir*/) {}

} // namespace brindlet::update
