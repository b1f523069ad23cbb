// Start-up: the application object with its services and handlers, and the
// setup hook that prepares files, state and background work in a fixed order.
#pragma once

#include "platform/framework.h"
#include "state/mailbox_state.h"
#include "update/update_source.h"
#include "util/result.h"
#include "util/runtime.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::app {

// What the setup hook works with.
struct App {
    platform::AppHandle& handle;
    std::vector<std::string> args; // the command line, program path first
    Runtime& runtime;
    // Told the number and name of each setup step as it begins (tests record the order).
    std::function<void(int step, std::string_view what)> on_step;
    // Holds the source folder's watcher until the event loop ends; none is started without it.
    update::SourceWatch* source_watch = nullptr;
    // The network of the one-click unsubscribe; none: the program's own. Only the test host
    // sets it.
    std::optional<state::OneClickNet> one_click = std::nullopt;
};

// The runtime's options in the program: a task that fails is written to the log.
RuntimeOptions runtime_options();

// Builds and runs the application on the given framework (the GTK host in the program, the
// fake in tests); 0 when its event loop ends. Every failure ends the process.
int run_with(platform::Builder& builder, std::vector<std::string> args);

// The setup hook, steps 1 to 27. Fails only when the data folder cannot be resolved or
// created, the main database cannot be opened, or the main window cannot be created.
Status setup_app(App& app);

// A close request of "main" hides it instead; everything else is the framework's.
void on_window_event(platform::AppHandle& app, platform::WindowEvent& event);

// Hands a page's call to the dispatcher; an unknown name is answered "Command {} not found".
void invoke(platform::Invoke call);

// The commands of the log and the mailto queue.
void register_app_commands();

} // namespace brindlet::app
