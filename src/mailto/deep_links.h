// The deep links of this desktop: the launch's own link, and those of later launches that
// single instance hands over.
#pragma once

#include "platform/services.h"

#include <mutex>
#include <string>
#include <vector>

namespace brindlet::mailto {

class LaunchDeepLinks final : public platform::DeepLinks {
public:
    explicit LaunchDeepLinks(std::vector<std::string> argv) : argv_(std::move(argv)) {}
    void on_open_url(Listener listener) override;
    Result<std::vector<std::string>> get_current() override;
    void handle_cli_args(const std::vector<std::string>& args) override;

private:
    std::vector<std::string> argv_;
    std::mutex lock_;
    Listener listener_;
};

} // namespace brindlet::mailto
