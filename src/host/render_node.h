// Whether the machine has a GPU the web view's GL could render on.
#pragma once

#include <filesystem>

namespace brindlet::host {

// A DRM render node ("renderD…") in the folder of DRM devices.
bool has_render_node(const std::filesystem::path& dri_dir);

} // namespace brindlet::host
