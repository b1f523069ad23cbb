// The shell's commands: autostart, pasted files, links, file sizes, system name, data
// folder, notifications, tray, reminders, pop-out windows and the mail handler.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brindlet::cmd {

void register_system_commands();

std::string system_info(); // "linux (x86_64)"
// One size per path, 0 where the metadata cannot be read.
std::vector<std::uint64_t> file_sizes(const std::vector<std::string>& paths);

// Case-insensitive "http://", "https://" or "mailto:" at the very start.
bool link_allowed(std::string_view url);

} // namespace brindlet::cmd
