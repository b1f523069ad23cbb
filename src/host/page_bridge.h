// What a page's call turns into: a framework command behind the permission gate,
// or one of the program's commands handed to the core.
#pragma once

#include "platform/framework.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace brindlet::host {

using Respond = std::function<void(bool ok, std::string json)>;

// A framework command's body: the decoded arguments and the calling window's label.
using FrameworkCommand =
    std::function<void(const nlohmann::json& args, const std::string& window, Respond respond)>;

class PageBridge {
public:
    explicit PageBridge(platform::InvokeHandler core) : core_(std::move(core)) {}

    void add(std::string name, FrameworkCommand command);
    // Answers exactly once through call.respond.
    void handle(platform::Invoke call) const;

private:
    platform::InvokeHandler core_;
    std::map<std::string, FrameworkCommand, std::less<>> framework_;
};

// The framework commands every host shares: the app queries and page broadcasts.
void add_common_commands(PageBridge& bridge, std::shared_ptr<const platform::AppConfig> config,
                         std::shared_ptr<platform::WindowsHost> windows);

// The text a page receives: {"ok":…,"value":…} around the answer's JSON.
std::string reply_envelope(bool ok, std::string_view json);

} // namespace brindlet::host
