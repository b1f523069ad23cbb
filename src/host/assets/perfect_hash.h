// Builds the perfect-hash layout the asset table is read with.
#pragma once

#include "host/assets/asset_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::assets {

struct PerfectLayout {
    std::uint64_t key = 0;
    std::vector<Displacement> displacements;
    std::vector<std::size_t> order; // order[slot] = index of the key placed there
};

// Five keys per displacement pair; the key is tried from a fixed sequence so the same
// inputs always give the same layout. Nothing when the keys are not distinct.
std::optional<PerfectLayout> build_perfect_layout(const std::vector<std::string>& keys);

} // namespace brindlet::assets
