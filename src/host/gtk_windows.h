// The program's windows: a GTK window around a web view each, found by label.
// Every page reaches the core only through its bridge; the core reaches pages
// only through events.
#pragma once

#include "platform/framework.h"
#include "platform/windows.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace brindlet::host {

struct HostWindow;

struct GtkWindowsOptions {
    // The shared web context, made on first use.
    std::function<WebKitWebContext*()> context;
    // The per-run key the bridge demands with every call.
    std::string key;
    // A page call that passed the origin and key checks.
    std::function<void(platform::Invoke call)> on_call;
    // A close request; true keeps the window open.
    std::function<bool(const std::string& label)> on_close_request;
    // Links the windows do not load themselves.
    std::function<void(const std::string& url)> open_external;
};

class GtkWindows final : public platform::WindowsHost {
public:
    explicit GtkWindows(GtkWindowsOptions options);
    ~GtkWindows() override;

    Status create_window(const platform::WindowConfig& config) override;
    bool has_window(std::string_view label) override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status emit(std::string_view event, std::string_view json_payload,
                std::optional<std::string_view> target = std::nullopt) override;
    Result<bool> is_visible(std::string_view label) override;
    Status close_window(std::string_view label) override;
    std::optional<platform::WorkArea> primary_work_area() override;

    // Main thread only.
    Status set_title(std::string_view label, const std::string& title);
    Status set_zoom(std::string_view label, double factor);
    // Moves the window with the pointer, as a press on its title bar would.
    Status start_dragging(std::string_view label);
    WebKitWebView* web_view(std::string_view label);
    GtkWindow* window(std::string_view label);

    // Called by the window's signal handlers.
    void receive(HostWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
    bool close_requested(HostWindow& window);
    void destroyed(HostWindow& window);
    void focused(HostWindow& window);
    bool navigation_allowed(HostWindow& window, const std::string& url);
    void new_window_requested(HostWindow& window, const std::string& url);

private:
    Status create_on_main(const platform::WindowConfig& config);
    Status with_window(std::string_view label, const std::function<void(HostWindow&)>& action);
    HostWindow* find(std::string_view label);

    GtkWindowsOptions options_;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_; // main thread only
};

// The script injected at document start into the main frame of the program's pages.
std::string bridge_script(std::string_view key, std::string_view label);

} // namespace brindlet::host
