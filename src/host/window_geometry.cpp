/*
 * Converts between GTK's logical pixels and the page's physical ones by a whole-number scale,
 * raised to 1 first so that no division by zero can occur.
 */
#include "host/window_geometry.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace brindlet::host {

namespace {
int at_least_one(int scale) {
    return scale < 1 ? 1 : scale;
}
int divided(int value, int scale) {
    // Integer division would cut toward zero; lround takes halves away from it, so at scale 2 a
    // value of 3 gives 2 and -3 gives -2.
    return static_cast<int>(std::lround(static_cast<double>(value) / scale));
}
} // namespace

Rect physical_work_area(const Rect& logical, int scale) {
    const int s = at_least_one(scale);
    return {logical.x * s, logical.y * s, logical.width * s, logical.height * s};
}

Point logical_position(const Point& physical, int scale) {
    const int s = at_least_one(scale);
    return {divided(physical.x, s), divided(physical.y, s)};
}

nlohmann::json monitor_json(const Rect& physical, int scale) {
    return {{"x", physical.x},
            {"y", physical.y},
            {"width", physical.width},
            {"height", physical.height},
            {"scale", at_least_one(scale)}};
}

} // namespace brindlet::host
