// Pop-out windows and the link guard every window of the core gets.
#pragma once

#include "platform/app_handle.h"
#include "util/result.h"

#include <string>
#include <string_view>

namespace brindlet::shell {

// "pop-{kind}-{id}", the id cut to its first 60 ASCII letters, digits, "-" and "_".
std::string pop_window_label(std::string_view kind, std::string_view id);

// The window open_window creates; fails with "Nežinomas lango tipas" for an unknown kind.
Result<platform::WindowConfig> pop_window_config(platform::AppHandle& app, std::string_view kind,
                                                 std::string_view id, std::string_view title);

// Creates the pop-out, or unminimises and focuses the one that has its label.
Status open_window(platform::AppHandle& app, std::string_view kind, std::string_view id,
                   std::string_view title);

// May the web view load this URL itself.
bool is_internal_url(std::string_view url);

// Hands "tel", "http", "https" and "mailto" URLs to the default program; drops the rest.
void open_external_link(platform::Opener& opener, std::string_view url);

// Navigations outside the program's content go to the system; new windows never open.
platform::LinkGuard link_guard(platform::AppHandle& app);

} // namespace brindlet::shell
