/*
 * Checks the sums for placing the reminder window on a scaled monitor: the logical work area is
 * multiplied up to physical pixels, the corner is worked out there and then divided back to
 * logical ones. Two tests take one direction each, and the third runs both in sequence.
 */
#include "host/window_geometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

TEST(ReminderPlacement, WorkAreaIsScaledToPhysicalPixels) {
    struct Case {
        Rect logical;
        int scale;
        Rect physical;
    };
    // Position and size are both multiplied, so at scale 2 the 27 becomes 54 and 1053 becomes
    // 2106; a scale of 0 counts as 1.
    const Case cases[] = {
        {{0, 0, 1920, 1050}, 1, {0, 0, 1920, 1050}},
        {{0, 27, 1920, 1053}, 2, {0, 54, 3840, 2106}},
        // A second monitor to the left has negative coordinates.
        {{-1280, 0, 1280, 1024}, 2, {-2560, 0, 2560, 2048}},
        {{10, 10, 100, 100}, 0, {10, 10, 100, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(physical_work_area(c.logical, c.scale), c.physical) << c.scale;
}

TEST(ReminderPlacement, PositionReturnsToLogicalPixels) {
    struct Case {
        Point physical;
        int scale;
        Point logical;
    };
    // 3057 / 2 is 1528.5 and gives 1529, so this half goes up; a negative scale counts as 1.
    const Case cases[] = {
        {{1528, 886}, 1, {1528, 886}},  {{3056, 1742}, 2, {1528, 871}},
        {{3057, 1743}, 2, {1529, 872}}, {{-2000, 10}, 2, {-1000, 5}},
        {{7, 7}, -3, {7, 7}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logical_position(c.physical, c.scale), c.logical) << c.physical.x;
}

TEST(ReminderPlacement, TheCornerOfAScaledWorkAreaRoundTrips) {
    // The page's placement: right and bottom edges minus (size + 12) times the scale.
    const Rect area = physical_work_area({0, 27, 1920, 1053}, 2);
    // The area is {0, 54, 3840, 2106}, so x is 3840 - 784 = 3056 and y is 2160 - 364 = 1796, which
    // halve to 1528 and 898.
    const Point physical{area.x + area.width - (380 + 12) * 2,
                         area.y + area.height - (170 + 12) * 2};
    EXPECT_EQ(logical_position(physical, 2), (Point{1920 - 392, 27 + 1053 - 182}));
    EXPECT_EQ(monitor_json(area, 2),
              nlohmann::json::parse(R"({"x":0,"y":54,"width":3840,"height":2106,"scale":2})"));
}

} // namespace
} // namespace brindlet::host
