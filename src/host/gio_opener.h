// Opens links and files with the desktop's default programs.
#pragma once

#include "platform/services.h"

namespace brindlet::host {

class GioOpener final : public platform::Opener {
public:
    Status open_url(std::string_view url) override;
    Status open_path(const std::filesystem::path& path) override;
    Status reveal_item_in_dir(const std::filesystem::path& path) override;
};

} // namespace brindlet::host
