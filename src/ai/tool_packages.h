// The pinned npm packages of the two tools: package.json and its lock file, every package
// with its resolved address and integrity hash, so npm checks each tarball it fetches.
#pragma once

#include <string_view>

namespace brindlet::ai {

struct ToolPackage {
    std::string_view manifest;  // package.json
    std::string_view lock_file; // package-lock.json
};

ToolPackage claude_code_package();
ToolPackage codex_package();

} // namespace brindlet::ai
