// Answers a page request for the program's own origin from the asset table.
#pragma once

#include "host/assets/asset_table.h"
#include "util/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brindlet::assets {

// The pages' policy; every HTML answer carries it with the script hashes added. Previews show
// object URLs of bytes the core returned, hence blob: for images, media and frames (never scripts).
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' https: data: blob:; media-src 'self' blob:; "
    "frame-src 'self' blob:; upgrade-insecure-requests; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data: https:";

struct ServedAsset {
    std::string key; // the table key that answered, e.g. "/index.html"
    std::string body;
    std::string mime;
    std::optional<std::string> csp; // HTML pages only
};

// The lookup path of a request URL: cut at "?" or "#", the origin removed, one trailing
// "/" removed, percent-decoded.
std::string request_path(std::string_view url, std::string_view origin);

// The file for a request path: the path itself, then path + ".html", path + "/index.html"
// and "/index.html"; fails with "asset not found: <path>" when none exists.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view path,
                                std::string_view csp = kContentSecurityPolicy);

// The configured policy with "script-src" ('self' first) carrying the hashes.
std::string page_policy(std::string_view configured, std::span<const std::string_view> hashes);

// From the bytes' signature where they have one, else from the path's extension.
std::string mime_type(std::string_view bytes, std::string_view path);

} // namespace brindlet::assets
