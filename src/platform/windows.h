// The windows and web views of the host, addressed by label, and the events
// the core sends to their pages.
#pragma once

#include "util/result.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::platform {

// The navigation and new-window decisions a window's web view asks for. An empty
// function leaves the host's default in place.
struct LinkGuard {
    // Before every navigation of the main page: true allows it.
    std::function<bool(const std::string& url)> allow_navigation;
    // A page asked for a new window; the host always refuses it after the call.
    std::function<void(const std::string& url)> on_new_window;
};

struct WindowConfig {
    std::string label; // unique; "main" is the main window
    std::string url;   // page of the program's own content, e.g. "index.html?w=thread&id=..."
    std::string title;
    int width = 0; // inner size in logical pixels
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool visible = true;
    LinkGuard guard;
    // Small helper windows (the reminder): kept above others, no taskbar entry, not focused
    // when shown, placed at (x, y) in logical pixels when given.
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus_on_show = true;
    std::optional<int> x{};
    std::optional<int> y{};
};

// The primary monitor's work area in logical pixels.
struct WorkArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class WindowsHost {
public:
    virtual ~WindowsHost() = default;
    // Creates and shows (unless !visible) a web-view window; fails with the host's text,
    // for instance when the label is taken.
    virtual Status create_window(const WindowConfig& config) = 0;
    virtual bool has_window(std::string_view label) = 0;
    virtual Status show(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status focus(std::string_view label) = 0;
    // Sends the named event with its JSON payload text to one window's page, or to every
    // window when no target is given.
    virtual Status emit(std::string_view event, std::string_view json_payload,
                        std::optional<std::string_view> target = std::nullopt) = 0;

    // Hosts without these answer with a failure, which callers treat as unknown.
    virtual Result<bool> is_visible(std::string_view /*label*/) { return fail("not supported"); }
    virtual Status close_window(std::string_view /*label*/) { return fail("not supported"); }
    virtual std::optional<WorkArea> primary_work_area() { return std::nullopt; }
};

// Shows, unminimises and focuses "main" when it exists, each step's failure ignored.
void focus_main_window(WindowsHost& windows);

} // namespace brindlet::platform
