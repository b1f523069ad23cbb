/*
 * Stands in for the desktop with services that note calls in one shared recorder and keep their
 * results in memory, mostly behind a lock of their own. The framework's constructor puts them into
 * one handle, start-up then registers its handlers, and build() completes the handle with paths
 * and configuration. Running the application calls the setup hook and returns its status.
 * Afterwards a test plays the user or the system through the stored handlers. The services hold
 * references to the framework's recorder, so none may be used once the framework is gone.
 */
#include "platform/fake/fake_framework.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>

namespace brindlet::platform::fake {

void Recorder::note(std::string entry) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(entry));
}

// Returns a copy, so the caller can walk the list while other threads go on noting.
std::vector<std::string> Recorder::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

// The attempt is noted before anything can fail, so refused creations appear in the list too. A
// failure planned by the test comes before the check for a duplicate label.
Status FakeWindows::create_window(const WindowConfig& config) {
    rec_.note(fmt::format("windows.create {} visible={}", config.label, config.visible));
    std::lock_guard guard(lock_);
    if (create_failure_) {
        // The text is used up here, so the following creation succeeds again unless the label is
        // taken.
        auto text = std::move(*create_failure_);
        create_failure_.reset();
        return fail(std::move(text));
    }
    if (windows_.count(config.label) != 0)
        return fail(fmt::format("a window with label `{}` already exists", config.label));
    // A window created visible also starts focused; one created hidden starts with neither.
    windows_.emplace(config.label, FakeWindow{config, config.visible, false, config.visible});
    return {};
}

bool FakeWindows::has_window(std::string_view label) {
    std::lock_guard guard(lock_);
    return windows_.find(label) != windows_.end();
}

// Shared path of the calls that change one window: show on "main" notes "windows.show main", even
// when that label is unknown and the call then fails. The change runs with the lock held, so it
// must not call back into this object: the mutex is not recursive.
Status FakeWindows::with_window(std::string_view what, std::string_view label,
                                const std::function<void(FakeWindow&)>& change) {
    rec_.note(fmt::format("windows.{} {}", what, label));
    std::lock_guard guard(lock_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return fail(fmt::format("window not found: {}", label));
    change(it->second);
    return {};
}

Status FakeWindows::show(std::string_view label) {
    return with_window("show", label, [](FakeWindow& w) { w.visible = true; });
}

// Hiding takes the focus away as well, while show does not give it back; that needs a separate
// focus call.
Status FakeWindows::hide(std::string_view label) {
    return with_window("hide", label, [](FakeWindow& w) {
        w.visible = false;
        w.focused = false;
    });
}

Status FakeWindows::unminimize(std::string_view label) {
    return with_window("unminimize", label, [](FakeWindow& w) { w.minimized = false; });
}

Status FakeWindows::focus(std::string_view label) {
    return with_window("focus", label, [](FakeWindow& w) { w.focused = true; });
}

// Without a target the event is noted with "*" and stored even when no window exists. With a
// target, an unknown label fails and stores nothing, though the attempt stays in the call list.
Status FakeWindows::emit(std::string_view event, std::string_view json_payload,
                         std::optional<std::string_view> target) {
    rec_.note(fmt::format("emit {} -> {}", event, target ? *target : "*"));
    std::lock_guard guard(lock_);
    if (target && windows_.find(*target) == windows_.end())
        return fail(fmt::format("window not found: {}", *target));
    // The views are copied into strings because the stored event outlives the caller's text.
    events_.push_back({std::string(event), std::string(json_payload),
                       target ? std::optional<std::string>(*target) : std::nullopt});
    return {};
}

// Answers a snapshot: it stays valid after the window closes, but does not follow later changes.
std::optional<FakeWindow> FakeWindows::window(std::string_view label) const {
    std::lock_guard guard(lock_);
    auto it = windows_.find(label);
    return it == windows_.end() ? std::nullopt : std::optional<FakeWindow>(it->second);
}

std::vector<FakeEvent> FakeWindows::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

// Leaves no entry in the call list, unlike close_window, and ignores an unknown label.
void FakeWindows::close(std::string_view label) {
    std::lock_guard guard(lock_);
    if (auto it = windows_.find(label); it != windows_.end())
        windows_.erase(it);
}

Result<bool> FakeWindows::is_visible(std::string_view label) {
    std::lock_guard guard(lock_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return fail(fmt::format("no window `{}`", label));
    return it->second.visible;
}

// Takes no lock itself, since close() locks the same mutex. It succeeds for an unknown label too.
Status FakeWindows::close_window(std::string_view label) {
    rec_.note(fmt::format("windows.close {}", label));
    close(label);
    return {};
}

// Acts as the user and so is not recorded. The visible flag stays as it was: a minimized window
// still counts as visible.
void FakeWindows::minimize(std::string_view label) {
    std::lock_guard guard(lock_);
    if (auto it = windows_.find(label); it != windows_.end())
        it->second.minimized = true;
}

void FakeWindows::fail_next_create(std::string text) {
    std::lock_guard guard(lock_);
    create_failure_ = std::move(text);
}

namespace {

// Turns an unset folder into an error, so a test can try a missing folder by leaving the field
// empty.
Result<std::filesystem::path> given(const std::optional<std::filesystem::path>& folder) {
    if (!folder)
        return fail("folder not available");
    return *folder;
}

} // namespace

Result<std::filesystem::path> FakePaths::app_data_dir() {
    return given(data_dir);
}
Result<std::filesystem::path> FakePaths::app_local_data_dir() {
    return given(local_data_dir);
}
Result<std::filesystem::path> FakePaths::temp_dir() {
    return given(temp);
}

// A later listener replaces the earlier one.
void FakeDeepLinks::on_open_url(Listener listener) {
    rec_.note("deep_links.on_open_url");
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

// The failure flag wins over any start URLs. Those are copied, not used up, so repeated calls give
// the same answer.
Result<std::vector<std::string>> FakeDeepLinks::get_current() {
    rec_.note("deep_links.get_current");
    if (fail_current)
        return fail("deep links unavailable");
    return start_urls;
}

// Records just the number of arguments: a program path and one link give
// "deep_links.handle_cli_args 2".
void FakeDeepLinks::handle_cli_args(const std::vector<std::string>& args) {
    rec_.note(fmt::format("deep_links.handle_cli_args {}", args.size()));
}

void FakeDeepLinks::deliver(const std::string& payload) {
    Listener listener;
    {
        // The listener is copied and the lock released before the call, so it may register or drop
        // a listener without deadlock.
        std::lock_guard guard(lock_);
        listener = listener_;
    }
    if (listener)
        listener(payload);
}

void FakeDeepLinks::drop_listener() {
    std::lock_guard guard(lock_);
    listener_ = nullptr;
}

Result<bool> FakeAutostart::is_enabled() {
    std::lock_guard guard(lock_);
    return enabled_;
}

Status FakeAutostart::enable() {
    rec_.note("autostart.enable");
    std::lock_guard guard(lock_);
    enabled_ = true;
    return {};
}

Status FakeAutostart::disable() {
    rec_.note("autostart.disable");
    std::lock_guard guard(lock_);
    enabled_ = false;
    return {};
}

Status FakeOpener::open_url(std::string_view url) {
    rec_.note(fmt::format("opener.open_url {}", url));
    // Runs on the calling thread, after the entry is noted, so entries made by the fake browser
    // follow it.
    if (on_open)
        on_open(std::string(url));
    return {};
}

Status FakeOpener::open_path(const std::filesystem::path& path) {
    rec_.note(fmt::format("opener.open_path {}", path.string()));
    return {};
}

Status FakeOpener::reveal_item_in_dir(const std::filesystem::path& path) {
    rec_.note(fmt::format("opener.reveal {}", path.string()));
    return {};
}

Status FakeNotifications::show(std::string_view title, std::string_view body) {
    // The empty response still takes a place in the list, which keeps toast and response numbers
    // equal; press() answers false for it.
    return show_toast(Toast{std::string(title), std::string(body), {}}, nullptr);
}

Status FakeNotifications::show_toast(const Toast& toast, ToastResponse on_response) {
    // Title "Mail", body "Hi" and a button "act" labelled "Archive" give "notifications.show Mail
    // | Hi [act: Archive]".
    std::string entry = fmt::format("notifications.show {} | {}", toast.title, toast.body);
    for (const auto& button : toast.buttons)
        entry += fmt::format(" [{}: {}]", button.action, button.label);
    rec_.note(std::move(entry));
    std::lock_guard guard(lock_);
    // Both lists grow under one lock, so the same index always means the same toast.
    toasts_.push_back(toast);
    responses_.push_back(std::move(on_response));
    return {};
}

std::vector<Toast> FakeNotifications::toasts() const {
    std::lock_guard guard(lock_);
    return toasts_;
}

bool FakeNotifications::press(std::size_t n, const std::string& action) {
    ToastResponse respond;
    {
        std::lock_guard guard(lock_);
        // Counting starts at 0: after two toasts, 2 is already out of range.
        if (n >= responses_.size() || !responses_[n])
            return false;
        respond = responses_[n];
    }
    // Called without the lock, so the response may show another toast. It stays stored, so a
    // second press calls it again.
    respond(action);
    return true;
}

void FakeClipboard::set_text(std::string_view text) {
    rec_.note(fmt::format("clipboard.set_text {}", text));
    std::lock_guard guard(lock_);
    texts_.emplace_back(text);
}

std::vector<std::string> FakeClipboard::texts() const {
    std::lock_guard guard(lock_);
    return texts_;
}

// A set failure comes before the offer and lasts until the test clears it. An empty offer is a
// successful answer without a release.
Result<std::optional<Release>> FakeUpdater::check() {
    rec_.note("updater.check");
    if (check_failure)
        return fail(*check_failure);
    return offer;
}

Status FakeUpdater::download_and_install(const Release& release) {
    rec_.note(fmt::format("updater.install {}", release.version));
    if (install_failure)
        return fail(*install_failure);
    return {};
}

Status FakeInstaller::replace(int verified_fd) {
    struct stat file {};
    // The size comes from the open descriptor, whose contents are neither read nor moved; -1
    // stands for a failed fstat.
    const auto size = ::fstat(verified_fd, &file) == 0 ? static_cast<long long>(file.st_size) : -1;
    rec_.note(fmt::format("installer.replace {} bytes", size));
    if (failure)
        return fail(*failure);
    return {};
}

void FakeUpdater::restart() {
    rec_.note("updater.restart");
    // Runs exit handlers and static destructors, unlike the restarter below.
    std::exit(0);
}

void FakeRestarter::restart(const std::filesystem::path& path,
                            const std::vector<std::string>& argv) {
    // Arguments are joined by single spaces without quoting: path "/opt/app" with "app" and
    // "--hidden" gives "restarter.restart /opt/app app --hidden".
    std::string line = fmt::format("restarter.restart {}", path.string());
    for (const std::string& arg : argv)
        line += " " + arg;
    rec_.note(line);
    std::printf("%s\n", line.c_str());
    // Flushes every output stream first, since _Exit need not write out what is still buffered.
    std::fflush(nullptr);
    std::_Exit(0); // other threads still run: no static clean-up under them
}

namespace {

// Holds references into the framework, which must therefore outlive it. A hook set after build()
// but before run() is still the one used.
class FakeApplication final : public Application {
public:
    FakeApplication(Recorder& recorder, AppHandle& handle, SetupHook& setup)
        : rec_(recorder), handle_(handle), setup_(setup) {}
    AppHandle& handle() override { return handle_; }
    Status run() override {
        rec_.note("run");
        // Without a hook the run counts as a success.
        return setup_ ? setup_(handle_) : Status{};
    }

private:
    Recorder& rec_;
    AppHandle& handle_;
    SetupHook& setup_;
};

} // namespace

// The typed pointers and those in the handle share the same objects, so what a test sets through
// an accessor is what the core sees. The tray stays null; paths and configuration are filled in
// later by handle(config).
FakeFramework::FakeFramework(std::shared_ptr<PathResolver> paths)
    : windows_(std::make_shared<FakeWindows>(recorder_)),
      deep_links_(std::make_shared<FakeDeepLinks>(recorder_)),
      updater_(std::make_shared<FakeUpdater>(recorder_)),
      notifications_(std::make_shared<FakeNotifications>(recorder_)),
      clipboard_(std::make_shared<FakeClipboard>(recorder_)), paths_(std::move(paths)) {
    handle_.windows = windows_;
    handle_.state = std::make_shared<StateManager>();
    handle_.updater = updater_;
    handle_.restarter = std::make_shared<FakeRestarter>(recorder_);
    handle_.autostart = std::make_shared<FakeAutostart>(recorder_);
    handle_.deep_links = deep_links_;
    handle_.opener = std::make_shared<FakeOpener>(recorder_);
    handle_.notifications = notifications_;
    handle_.clipboard = clipboard_;
}

FakeFramework::~FakeFramework() {
    // Breaks the ownership circle from listener to handle and back, which would otherwise keep the
    // services alive beyond the recorder they refer to.
    deep_links_->drop_listener();
}

void FakeFramework::add_single_instance(SecondInstanceHandler on_second_instance) {
    recorder_.note("add single_instance");
    second_instance_ = std::move(on_second_instance);
}

void FakeFramework::add_updater() {
    recorder_.note("add updater");
}

void FakeFramework::add_autostart(std::vector<std::string> launch_args) {
    recorder_.note(fmt::format("add autostart {}", fmt::join(launch_args, " ")));
}

void FakeFramework::add_deep_links() {
    recorder_.note("add deep_links");
}
void FakeFramework::add_opener() {
    recorder_.note("add opener");
}
void FakeFramework::add_dialogs(PickedHandler) {
    recorder_.note("add dialogs"); // the test host answers its dialogs itself
}
void FakeFramework::add_notifications() {
    recorder_.note("add notifications");
}

void FakeFramework::on_window_event(WindowEventHandler handler) {
    recorder_.note("on_window_event");
    window_event_ = std::move(handler);
}

void FakeFramework::setup(SetupHook hook) {
    recorder_.note("setup");
    setup_ = std::move(hook);
}

void FakeFramework::invoke_handler(InvokeHandler handler) {
    recorder_.note("invoke_handler");
    invoke_ = std::move(handler);
}

AppHandle& FakeFramework::handle(AppConfig config) {
    if (!paths_)
        paths_ = std::make_shared<XdgPaths>(config.identifier);
    handle_.paths = paths_;
    // Each call makes a new configuration object; copies of the handle taken earlier keep the old
    // one.
    handle_.config = std::make_shared<const AppConfig>(std::move(config));
    return handle_;
}

Result<std::unique_ptr<Application>> FakeFramework::build(AppConfig config) {
    recorder_.note("build");
    handle(std::move(config));
    return std::unique_ptr<Application>(
        std::make_unique<FakeApplication>(recorder_, handle_, setup_));
}

// The handler gets the event by reference, and its prevent_close decides afterwards whether the
// window goes. Without a handler the window closes.
void FakeFramework::request_close(std::string_view label) {
    WindowEvent event{WindowEvent::Kind::close_requested, std::string(label), false};
    if (window_event_)
        window_event_(handle_, event);
    if (!event.prevent_close)
        windows_->close(label);
}

// Calls the handler directly on the calling thread; before one is registered, the launch has no
// effect.
void FakeFramework::second_launch(std::vector<std::string> args, std::string cwd) {
    if (second_instance_)
        second_instance_(handle_, std::move(args), std::move(cwd));
}

void FakeFramework::invoke(Invoke call) {
    if (invoke_)
        invoke_(std::move(call));
}

} // namespace brindlet::platform::fake
