// Mailto and own-scheme links that reach the program: the process-wide queue
// the front end takes them from, and the listeners that feed it.
#pragma once

#include "platform/app_handle.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::mailto {

// Longer than "mailto:" and starting with it, ASCII letters in any case.
bool is_mailto_link(std::string_view text);

// Queues a mailto link (anything else is dropped), brings "main" forward and signals it
// with the event "mailto".
void handle_mailto_url(platform::AppHandle& app, std::string_view link);

// Listener of "deep-link://new-url": a "brindlet" link brings "main" forward, others go to
// handle_mailto_url. A payload that is not a JSON list of texts is ignored.
void on_deep_link(platform::AppHandle& app, const std::string& payload);

// A later launch handed its arguments (program path first) over to this instance.
void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args);

// Empties the queue and returns its links, oldest first.
std::vector<std::string> take_mailto();

// Writes the desktop entry that makes the program a handler of "mailto" and "brindlet"
// links, with the given icon, on a detached thread; a failure is logged and otherwise ignored.
void register_url_handlers(const std::filesystem::path& icon);

// The link the program was started with: argv[1] when it is the only argument and its
// scheme is "mailto" or "brindlet".
std::vector<std::string> launch_links(const std::vector<std::string>& argv);

} // namespace brindlet::mailto
