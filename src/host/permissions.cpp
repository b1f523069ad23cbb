/*
 * Decides whether a window's page may run a framework command, from tables fixed at compile time.
 * The name is split into module and command, the pair is looked up in the grants, and the window's
 * label is then matched against the patterns; a failure at one of these steps refuses the call.
 * The same glob matcher also checks the addresses the opener may open.
 */
#include "host/permissions.h"

#include <algorithm>
#include <array>

namespace brindlet::host {
namespace {

// A pattern without a star matches just its own label; "pop-*" covers "pop-3" and also a bare
// "pop-".
constexpr std::array<std::string_view, 3> kWindowPatterns{"main", "pop-*", "reminder"};

// Granted commands, module by module; every one with the same window patterns.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kGrants{{
    {"app", " bundle_type host_version identifier name register_listener remove_listener "
            "supports_multiple_windows version "},
    {"deep-link", " get_current "},
    {"dialog", " message open save "},
    {"event", " emit emit_to listen unlisten "},
    {"image", " from_bytes from_path new rgba size "},
    {"menu", " append create_default get insert is_checked is_enabled items new popup prepend "
             "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
             "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
             "set_text text "},
    {"notification", " batch cancel check_permissions create_channel delete_channel get_active "
                     "get_pending is_permission_granted list_channels notify permission_state "
                     "register_action_types register_listener remove_active remove_listener "
                     "request_permission show "},
    {"opener", " open_url reveal_item_in_dir "},
    {"path", " basename dirname extname is_absolute join normalize resolve resolve_directory "},
    {"resources", " close "},
    {"tray", " get_by_id new remove_by_id set_icon set_icon_as_template "
             "set_icon_with_as_template set_menu set_show_menu_on_left_click set_temp_dir_path "
             "set_title set_tooltip set_visible "},
    {"webview", " get_all_webviews internal_toggle_devtools set_webview_zoom webview_position "
                "webview_size "},
    {"window", " activity_name available_monitors close current_monitor cursor_position "
               "get_all_windows inner_position inner_size internal_toggle_maximize "
               "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
               "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
               "monitor_from_point outer_position outer_size primary_monitor scale_factor "
               "scene_identifier set_badge_count set_overlay_icon set_position set_size "
               "set_theme set_title start_dragging theme title "},
}};

// Searching for the name with a space on both sides keeps "get" from matching inside "get_by_id",
// so each list must start and end with a space and have one between names. The first row with the
// module's name decides; a second row for the same module would never be read.
bool granted(std::string_view module, std::string_view command) {
    for (const auto& [name, commands] : kGrants)
        if (name == module)
            return commands.find(" " + std::string(command) + " ") != std::string_view::npos;
    return false;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // `star` is the last star seen and `resume` the place in the text where matching behind it was
    // last tried. On a mismatch the star takes one more character and matching restarts there. For
    // "*ab" on "aab" the star first takes nothing, "a" fits but "b" meets "a"; then it takes one
    // "a" and "ab" fits the rest. Going back to the last star is enough, since a longer run for an
    // earlier one gains nothing.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only stars, which may stand for nothing, can be left over in a
    // match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool framework_command_allowed(std::string_view command, std::string_view window_label) {
    constexpr std::string_view prefix = "plugin:";
    if (command.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view rest = command.substr(prefix.size());
    const std::size_t bar = rest.find('|');
    // "event|emit" has its bar at 5 and splits into "event" and "emit"; a missing bar, an empty
    // module or an empty command is refused.
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return false;
    if (!granted(rest.substr(0, bar), rest.substr(bar + 1)))
        return false;
    return std::any_of(kWindowPatterns.begin(), kWindowPatterns.end(),
                       [&](std::string_view pattern) { return glob_match(pattern, window_label); });
}

bool opener_url_allowed(std::string_view url) {
    for (std::string_view pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
        if (glob_match(pattern, url))
            return true;
    return false;
}

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

} // namespace brindlet::host
