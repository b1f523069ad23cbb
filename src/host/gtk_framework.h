// The desktop framework on GTK and WebKitGTK: builds the application handle,
// runs the setup hook once the main loop is up, then runs the loop.
#pragma once

#include "platform/framework.h"

#include <memory>
#include <string>
#include <vector>

namespace brindlet::host {

class GtkWindows;

class GtkFramework final : public platform::Builder {
public:
    // `args`: the command line, program path first; the launch's links and what single
    // instance hands to a running instance.
    explicit GtkFramework(std::vector<std::string> args);
    ~GtkFramework() override;

    void add_single_instance(platform::SecondInstanceHandler on_second_instance) override;
    void add_updater() override;
    void add_autostart(std::vector<std::string> launch_args) override;
    void add_deep_links() override;
    void add_opener() override;
    void add_dialogs(platform::PickedHandler on_picked) override;
    void add_notifications() override;
    void on_window_event(platform::WindowEventHandler handler) override;
    void setup(platform::SetupHook hook) override;
    void invoke_handler(platform::InvokeHandler handler) override;
    Result<std::unique_ptr<platform::Application>> build(platform::AppConfig config) override;

    struct Parts; // what the built application shares with the builder

private:
    std::shared_ptr<Parts> parts_;
};

} // namespace brindlet::host
