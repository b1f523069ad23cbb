#include "host/gtk_framework.h"

#include "cmd/dispatch.h"
#include "host/assets/embedded.h"
#include "host/gio_opener.h"
#include "host/gtk_windows.h"
#include "host/main_thread.h"
#include "host/page_bridge.h"
#include "host/permissions.h"
#include "host/web_context.h"
#include "platform/fake/fake_framework.h"

#include <gtk/gtk.h>
#include <sodium.h>

namespace brindlet::host {

struct GtkFramework::Parts {
    // Services without a desktop form yet record what the core asked of them.
    platform::fake::Recorder recorder;
    platform::SecondInstanceHandler second_instance;
    platform::WindowEventHandler window_event;
    platform::SetupHook setup;
    platform::InvokeHandler invoke;
    platform::AppHandle handle;
    assets::AssetTable table{assets::embedded_assets()};
    WebKitWebContext* context = nullptr;
    std::shared_ptr<GtkWindows> windows;
    std::unique_ptr<PageBridge> bridge;

    ~Parts() {
        windows.reset();
        if (context)
            g_object_unref(context);
    }
};

namespace {

std::string per_run_key() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

const char* theme_name() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "\"dark\"" : "\"light\"";
}

void add_window_commands(PageBridge& bridge, std::shared_ptr<GtkWindows> windows) {
    auto reply = [](const Respond& respond, const Status& status) {
        if (status)
            respond(true, cmd::json_null());
        else
            respond(false, cmd::json_string(status.error()));
    };
    bridge.add("plugin:window|close",
               [windows, reply](const nlohmann::json&, const std::string& label, Respond r) {
                   reply(r, windows->close_window(label));
               });
    bridge.add("plugin:window|set_title",
               [windows, reply](const nlohmann::json& args, const std::string& label, Respond r) {
                   reply(r, windows->set_title(label, args.value("value", std::string())));
               });
    bridge.add("plugin:window|title",
               [windows](const nlohmann::json&, const std::string& label, Respond r) {
                   GtkWindow* w = windows->window(label);
                   const char* title = w ? gtk_window_get_title(w) : nullptr;
                   r(true, cmd::json_string(title ? title : ""));
               });
    bridge.add("plugin:window|theme",
               [](const nlohmann::json&, const std::string&, Respond r) { r(true, theme_name()); });
    // The tray label carries the unread count on this desktop; windows have no badge.
    bridge.add("plugin:window|set_badge_count", [](const nlohmann::json&, const std::string&,
                                                   Respond r) { r(true, cmd::json_null()); });
    bridge.add("plugin:webview|set_webview_zoom",
               [windows, reply](const nlohmann::json& args, const std::string& label, Respond r) {
                   const auto value = args.find("value");
                   if (value == args.end() || !value->is_number()) {
                       r(false, cmd::json_string("invalid args: missing value"));
                       return;
                   }
                   reply(r, windows->set_zoom(label, value->get<double>()));
               });
}

class GtkApp final : public platform::Application {
public:
    explicit GtkApp(std::shared_ptr<GtkFramework::Parts> parts) : parts_(std::move(parts)) {}
    platform::AppHandle& handle() override { return parts_->handle; }

    Status run() override {
        Status result;
        post_to_main([this, &result] {
            if (parts_->setup)
                result = parts_->setup(parts_->handle);
            if (!result)
                gtk_main_quit();
        });
        gtk_main();
        return result;
    }

private:
    std::shared_ptr<GtkFramework::Parts> parts_;
};

} // namespace

GtkFramework::GtkFramework() : parts_(std::make_shared<Parts>()) {}
GtkFramework::~GtkFramework() = default;

void GtkFramework::add_single_instance(platform::SecondInstanceHandler on_second_instance) {
    parts_->second_instance = std::move(on_second_instance);
}

void GtkFramework::add_updater() {
    parts_->handle.updater = std::make_shared<platform::fake::FakeUpdater>(parts_->recorder);
}

void GtkFramework::add_autostart(std::vector<std::string>) {
    parts_->handle.autostart = std::make_shared<platform::fake::FakeAutostart>(parts_->recorder);
}

void GtkFramework::add_deep_links() {
    parts_->handle.deep_links = std::make_shared<platform::fake::FakeDeepLinks>(parts_->recorder);
}

void GtkFramework::add_opener() {
    parts_->handle.opener = std::make_shared<GioOpener>();
}

void GtkFramework::add_dialogs() {}

void GtkFramework::add_notifications() {
    parts_->handle.notifications =
        std::make_shared<platform::fake::FakeNotifications>(parts_->recorder);
}

void GtkFramework::on_window_event(platform::WindowEventHandler handler) {
    parts_->window_event = std::move(handler);
}

void GtkFramework::setup(platform::SetupHook hook) {
    parts_->setup = std::move(hook);
}

void GtkFramework::invoke_handler(platform::InvokeHandler handler) {
    parts_->invoke = std::move(handler);
}

Result<std::unique_ptr<platform::Application>> GtkFramework::build(platform::AppConfig config) {
    if (sodium_init() < 0)
        return fail("libsodium did not start");
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display");
    mark_main_thread();

    Parts& p = *parts_;
    const std::string identifier = config.identifier;
    p.handle.config = std::make_shared<const platform::AppConfig>(std::move(config));
    p.handle.paths = std::make_shared<platform::XdgPaths>(identifier);
    p.handle.state = std::make_shared<platform::StateManager>();

    std::weak_ptr<Parts> weak = parts_;
    GtkWindowsOptions options;
    options.key = per_run_key();
    options.context = [weak]() -> WebKitWebContext* {
        auto parts = weak.lock();
        if (!parts)
            return nullptr;
        if (!parts->context) {
            auto dir = parts->handle.paths->app_local_data_dir();
            if (!dir)
                return nullptr;
            std::error_code ec;
            std::filesystem::create_directories(*dir, ec);
            parts->context = create_web_context(*dir, parts->table);
        }
        return parts->context;
    };
    options.on_call = [weak](platform::Invoke call) {
        if (auto parts = weak.lock())
            parts->bridge->handle(std::move(call));
    };
    options.on_close_request = [weak](const std::string& label) {
        auto parts = weak.lock();
        if (!parts || !parts->window_event)
            return false;
        platform::WindowEvent event{platform::WindowEvent::Kind::close_requested, label, false};
        parts->window_event(parts->handle, event);
        return event.prevent_close;
    };
    options.open_external = [weak](const std::string& url) {
        auto parts = weak.lock();
        if (parts && parts->handle.opener && opener_url_allowed(url))
            (void)parts->handle.opener->open_url(url);
    };
    p.windows = std::make_shared<GtkWindows>(std::move(options));
    p.handle.windows = p.windows;

    platform::InvokeHandler core = p.invoke ? p.invoke : [](platform::Invoke call) {
        call.respond(false, cmd::json_string(cmd::not_found_text(call.name)));
    };
    p.bridge = std::make_unique<PageBridge>(std::move(core));
    add_common_commands(*p.bridge, p.handle.config, p.windows);
    add_window_commands(*p.bridge, p.windows);
    return std::unique_ptr<platform::Application>(std::make_unique<GtkApp>(parts_));
}

} // namespace brindlet::host
