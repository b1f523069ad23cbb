// Version texts as releases and the source folder's package.json carry them, and the part of a
// change log that is newer than a version.
#pragma once

#include <string>
#include <string_view>

namespace brindlet::update {

// True when a is newer than b. Each side is trimmed, loses its leading lower-case "v"s and is
// split at "."; a piece that is not an optional "+" and digits fitting 64 bits counts 0, and of
// two equal prefixes the longer list is newer ("1.2.0" > "1.2", "1.3.1-beta" == "1.3.0").
bool is_newer_version(std::string_view a, std::string_view b);

// The "## <version>" sections newer than `version`, heading lines included, joined with "\n"
// and trimmed; lines before the first heading are dropped.
std::string changelog_since(std::string_view text, std::string_view version);

} // namespace brindlet::update
