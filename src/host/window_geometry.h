#pragma once
// The page places windows in physical pixels (work area times the monitor's scale); GTK moves
// them in logical ones. Wayland ignores moves: the compositor places the window itself.
#include <nlohmann/json_fwd.hpp>

namespace brindlet::host {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// GTK's logical work area scaled to physical pixels; a scale below 1 counts as 1.
Rect physical_work_area(const Rect& logical, int scale);

// A physical position back in logical pixels, rounded to the nearest.
Point logical_position(const Point& physical, int scale);

// {x, y, width, height, scale} as `plugin:window|current_monitor` answers it.
nlohmann::json monitor_json(const Rect& physical, int scale);

} // namespace brindlet::host
