#include "host/render_node.h"

#include <string_view>
#include <system_error>

namespace brindlet::host {

bool has_render_node(const std::filesystem::path& dri_dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
         it.increment(ec))
        if (std::string_view(it->path().filename().native()).starts_with("renderD"))
            return true;
    return false;
}

} // namespace brindlet::host
