// Which framework commands ("plugin:<module>|<command>") a window's page may call.
// The program's own commands are not gated.
#pragma once

#include <string>
#include <string_view>

namespace brindlet::host {

// "*" stands for any run of characters; every other character for itself.
bool glob_match(std::string_view pattern, std::string_view text);

// True when the command is granted to a local page in the window with this label.
bool framework_command_allowed(std::string_view command, std::string_view window_label);

// The opener's scope: mail, telephone and web links only.
bool opener_url_allowed(std::string_view url);

std::string not_allowed_text(std::string_view command); // "Command {} not allowed by ACL"

} // namespace brindlet::host
