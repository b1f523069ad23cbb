// The desktop framework as start-up drives it: a builder that takes the
// services and handlers in order, then an application that runs the event loop.
// The GTK host and the fake implement it.
#pragma once

#include "platform/app_handle.h"
#include "platform/config.h"
#include "util/result.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::platform {

// A later launch's arguments (program path first) and its working folder.
using SecondInstanceHandler =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

struct WindowEvent {
    enum class Kind { close_requested, other };
    Kind kind = Kind::other;
    std::string label;
    bool prevent_close = false; // set by the handler to keep the window open
};
using WindowEventHandler = std::function<void(AppHandle& app, WindowEvent& event)>;

// A page's command call. respond(ok, json): ok carries the result's JSON text, !ok the JSON
// string of the error text. Called exactly once.
struct Invoke {
    std::string name;
    std::string args; // JSON text of the arguments object
    std::string window;
    std::function<void(bool ok, std::string json)> respond;
};
using InvokeHandler = std::function<void(Invoke invoke)>;

// Runs once on the main thread when the event loop is ready, before any window exists.
using SetupHook = std::function<Status(AppHandle& app)>;

class Application {
public:
    virtual ~Application() = default;
    virtual AppHandle& handle() = 0;
    // Runs the event loop on the calling thread until it ends; a failed setup hook ends it
    // with the hook's error.
    virtual Status run() = 0;
};

// Called on the main thread with each path a file dialog answers, before the page gets it;
// purpose "read" for the open dialog, "save" for the save dialog.
using PickedHandler =
    std::function<void(AppHandle& app, const std::string& path, std::string_view purpose)>;

class Builder {
public:
    virtual ~Builder() = default;
    virtual void add_single_instance(SecondInstanceHandler on_second_instance) = 0;
    virtual void add_updater() = 0;
    virtual void add_autostart(std::vector<std::string> launch_args) = 0;
    virtual void add_deep_links() = 0; // schemes from the configuration
    virtual void add_opener() = 0;
    // File dialogs serve the pages only; every path they answer goes to on_picked first.
    virtual void add_dialogs(PickedHandler on_picked) = 0;
    virtual void add_notifications() = 0;
    virtual void on_window_event(WindowEventHandler handler) = 0;
    virtual void setup(SetupHook hook) = 0;
    virtual void invoke_handler(InvokeHandler handler) = 0;
    // The single-instance service may end the process here when another instance runs.
    virtual Result<std::unique_ptr<Application>> build(AppConfig config) = 0;
};

} // namespace brindlet::platform
