// A framework without a desktop: services that record what the core asks of
// them into one ordered call list, windows kept as plain records, and an event
// loop that ends as soon as the setup hook has run. Used by the unit tests, the
// test host and, until the GTK host lands, by the program itself.
#pragma once

#include "platform/framework.h"
#include "platform/self_installer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::platform::fake {

// The ordered list of everything the core asked of the fake, e.g. "add autostart --hidden",
// "windows.create main", "emit mailto -> main". Tests may note their own entries in between.
class Recorder {
public:
    void note(std::string entry);
    std::vector<std::string> calls() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

struct FakeWindow {
    WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
};

struct FakeEvent {
    std::string event;
    std::string payload;
    std::optional<std::string> target;
};

class FakeWindows final : public WindowsHost {
public:
    explicit FakeWindows(Recorder& recorder) : rec_(recorder) {}
    Status create_window(const WindowConfig& config) override;
    bool has_window(std::string_view label) override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Status focus(std::string_view label) override;
    Status emit(std::string_view event, std::string_view json_payload,
                std::optional<std::string_view> target) override;
    Result<bool> is_visible(std::string_view label) override;
    Status close_window(std::string_view label) override;
    std::optional<WorkArea> primary_work_area() override { return work_area; }
    std::optional<WorkArea> work_area; // what primary_work_area() answers

    std::optional<FakeWindow> window(std::string_view label) const;
    std::vector<FakeEvent> events() const;
    void close(std::string_view label);
    void minimize(std::string_view label);
    // The next create_window fails with this text.
    void fail_next_create(std::string text);

private:
    Status with_window(std::string_view what, std::string_view label,
                       const std::function<void(FakeWindow&)>& change);

    Recorder& rec_;
    mutable std::mutex lock_;
    std::map<std::string, FakeWindow, std::less<>> windows_;
    std::vector<FakeEvent> events_;
    std::optional<std::string> create_failure_;
};

// Folders given by the test; an unset one fails to resolve.
class FakePaths final : public PathResolver {
public:
    std::optional<std::filesystem::path> data_dir, local_data_dir, temp;
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> app_local_data_dir() override;
    Result<std::filesystem::path> temp_dir() override;
};

class FakeDeepLinks final : public DeepLinks {
public:
    explicit FakeDeepLinks(Recorder& recorder) : rec_(recorder) {}
    void on_open_url(Listener listener) override;
    Result<std::vector<std::string>> get_current() override;
    void handle_cli_args(const std::vector<std::string>& args) override;
    // Raises "deep-link://new-url" with this payload, as the system would.
    void deliver(const std::string& payload);
    // The listener holds a copy of the handle, which holds this service: dropped at shutdown.
    void drop_listener();

    std::vector<std::string> start_urls; // what get_current() answers
    bool fail_current = false;

private:
    Recorder& rec_;
    std::mutex lock_;
    Listener listener_;
};

class FakeAutostart final : public Autostart {
public:
    explicit FakeAutostart(Recorder& recorder) : rec_(recorder) {}
    Result<bool> is_enabled() override;
    Status enable() override;
    Status disable() override;

private:
    Recorder& rec_;
    std::mutex lock_;
    bool enabled_ = false;
};

class FakeOpener final : public Opener {
public:
    explicit FakeOpener(Recorder& recorder) : rec_(recorder) {}
    // Set before the core opens anything: it gets every URL open_url is handed (a fake
    // browser).
    std::function<void(std::string url)> on_open;
    Status open_url(std::string_view url) override;
    Status open_path(const std::filesystem::path& path) override;
    Status reveal_item_in_dir(const std::filesystem::path& path) override;

private:
    Recorder& rec_;
};

class FakeNotifications final : public Notifications {
public:
    explicit FakeNotifications(Recorder& recorder) : rec_(recorder) {}
    Status show(std::string_view title, std::string_view body) override;
    // Recorded like show, with the buttons' actions; the response is kept for press().
    Status show_toast(const Toast& toast, ToastResponse on_response) override;

    // Every toast shown, plain ones included, in order.
    std::vector<Toast> toasts() const;
    // Answers the nth toast as the user would ("act", "open", "reply", "default"). False when
    // there is no such toast or it takes no answer.
    bool press(std::size_t n, const std::string& action);

private:
    Recorder& rec_;
    mutable std::mutex lock_;
    std::vector<Toast> toasts_;
    std::vector<ToastResponse> responses_;
};

// Keeps every text set, in order.
class FakeClipboard final : public Clipboard {
public:
    explicit FakeClipboard(Recorder& recorder) : rec_(recorder) {}
    void set_text(std::string_view text) override;
    std::vector<std::string> texts() const;

private:
    Recorder& rec_;
    mutable std::mutex lock_;
    std::vector<std::string> texts_;
};

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(Recorder& recorder) : rec_(recorder) {}
    Result<std::optional<Release>> check() override;
    Status download_and_install(const Release& release) override;
    [[noreturn]] void restart() override;

    std::optional<Release> offer;               // what check() answers
    std::optional<std::string> check_failure;   // check() fails with this text instead
    std::optional<std::string> install_failure; // download_and_install() fails with this text

private:
    Recorder& rec_;
};

// Records "installer.replace <bytes> bytes" and installs nothing; `failure` makes it fail.
class FakeInstaller final : public SelfInstaller {
public:
    explicit FakeInstaller(Recorder& recorder) : rec_(recorder) {}
    Status replace(int verified_fd) override;
    std::optional<std::string> failure;

private:
    Recorder& rec_;
};

// Notes "restarter.restart <path> <argv...>", writes the same line to the standard output (the
// process ends, so a launcher reads it there) and ends the process with status 0.
class FakeRestarter final : public Restarter {
public:
    explicit FakeRestarter(Recorder& recorder) : rec_(recorder) {}
    [[noreturn]] void restart(const std::filesystem::path& path,
                              const std::vector<std::string>& argv) override;

private:
    Recorder& rec_;
};

class FakeFramework final : public Builder {
public:
    // Without paths the folders come from the XDG environment (XdgPaths).
    explicit FakeFramework(std::shared_ptr<PathResolver> paths = nullptr);
    ~FakeFramework() override;
    FakeFramework(const FakeFramework&) = delete;
    FakeFramework& operator=(const FakeFramework&) = delete;

    void add_single_instance(SecondInstanceHandler on_second_instance) override;
    void add_updater() override;
    void add_autostart(std::vector<std::string> launch_args) override;
    void add_deep_links() override;
    void add_opener() override;
    void add_dialogs(PickedHandler on_picked) override;
    void add_notifications() override;
    void on_window_event(WindowEventHandler handler) override;
    void setup(SetupHook hook) override;
    void invoke_handler(InvokeHandler handler) override;
    Result<std::unique_ptr<Application>> build(AppConfig config) override;

    // The handle the application will get; usable before build() with the configuration
    // given here (tests that call the setup hook themselves).
    AppHandle& handle(AppConfig config);
    AppHandle& handle() { return handle_; }

    // What the user or the system would do.
    void request_close(std::string_view label);
    void second_launch(std::vector<std::string> args, std::string cwd);
    void invoke(Invoke call);

    Recorder& recorder() { return recorder_; }
    FakeWindows& windows() { return *windows_; }
    FakeDeepLinks& deep_links() { return *deep_links_; }
    FakeUpdater& updater() { return *updater_; }
    FakeNotifications& notifications() { return *notifications_; }
    FakeClipboard& clipboard() { return *clipboard_; }

private:
    Recorder recorder_;
    std::shared_ptr<FakeWindows> windows_;
    std::shared_ptr<FakeDeepLinks> deep_links_;
    std::shared_ptr<FakeUpdater> updater_;
    std::shared_ptr<FakeNotifications> notifications_;
    std::shared_ptr<FakeClipboard> clipboard_;
    std::shared_ptr<PathResolver> paths_;
    AppHandle handle_;
    SecondInstanceHandler second_instance_;
    WindowEventHandler window_event_;
    SetupHook setup_;
    InvokeHandler invoke_;
};

} // namespace brindlet::platform::fake
