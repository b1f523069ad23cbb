/*
 * Assembles the GTK desktop application and runs its main loop. The add_ and handler methods store
 * their settings in a shared Parts object, so those that build reads must come before it. build
 * claims the single instance, starts libsodium and GTK, fills the handle, then creates the
 * windows, the desktop services and the bridge that answers the pages' calls. The application it
 * returns shares Parts; its run posts the setup hook into the main loop and blocks until that loop
 * ends. Callbacks stored inside Parts reach it through weak pointers, as strong ones would form a
 * cycle.
 */
#include "host/gtk_framework.h"

#include "cmd/dispatch.h"
#include "host/assets/embedded.h"
#include "host/desktop_theme.h"
#include "host/dump_text.h"
#include "host/file_dialogs.h"
#include "host/gio_opener.h"
#include "host/gtk_windows.h"
#include "host/main_thread.h"
#include "host/page_bridge.h"
#include "host/permissions.h"
#include "host/popup_menu.h"
#include "host/render_node.h"
#include "host/web_context.h"
#include "host/window_geometry.h"
#include "log/log.h"
#include "mailto/deep_links.h"
#include "platform/fake/fake_framework.h"
#include "platform/linux/desktop_entry.h"
#include "platform/linux/desktop_services.h"
#include "platform/linux/restarter.h"
#include "platform/linux/single_instance.h"
#include "platform/self_installer.h"
#include "shell/scratch.h"
#include "update/release_updater.h"
#include "util/http.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <iterator>
#include <optional>
#include <sodium.h>
#include <unistd.h>

namespace brindlet::host {

// Shared by the framework and the application, so it lives until both are gone. The flags set by
// the add_ methods are wishes that build turns into services once paths, config and bridge exist.
struct GtkFramework::Parts {
    // Services without a desktop form yet record what the core asked of them.
    platform::fake::Recorder recorder;
    std::vector<std::string> args;
    // Setting this also switches single instance on: build claims the instance when it holds a
    // handler.
    platform::SecondInstanceHandler second_instance;
    std::unique_ptr<platform::linux_desktop::SingleInstance> instance;
    // Why single instance is off, logged once the log is open.
    std::optional<std::string> instance_note;
    bool notifications = false;
    bool dialogs = false;
    platform::PickedHandler picked;
    bool updater = false; // made in build(), which knows the version
    platform::WindowEventHandler window_event;
    platform::SetupHook setup;
    platform::InvokeHandler invoke;
    platform::AppHandle handle;
    assets::AssetTable table{assets::embedded_assets()};
    WebKitWebContext* context = nullptr;
    std::shared_ptr<GtkWindows> windows;
    std::unique_ptr<PageBridge> bridge;

    ~Parts() {
        handle.tray.reset();
        windows.reset();
        if (context)
            g_object_unref(context);
    }
};

namespace {

// The 32 random bytes become 64 hex digits, and the buffer's extra byte holds the terminator
// sodium_bin2hex writes. sodium_init must have run before.
std::string per_run_key() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// The quotes are part of the text, because respond takes ready JSON.
const char* theme_name() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark ? "\"dark\"" : "\"light\"";
}

// An integer field of the argument object `value`, none when absent or of another type.
std::optional<int> value_int(const nlohmann::json& args, const char* key) {
    const auto value = args.find("value");
    if (value == args.end() || !value->is_object())
        return std::nullopt;
    const auto field = value->find(key);
    // A JSON 800 passes, while 800.5 and "800" give none, so callers treat a wrong type as
    // missing.
    if (field == value->end() || !field->is_number_integer())
        return std::nullopt;
    return field->get<int>();
}

// Commands that touch a window find it by the label passed beside the arguments, so the page's
// JSON does not choose the window.
void add_window_commands(PageBridge& bridge, std::shared_ptr<GtkWindows> windows) {
    // Success is answered with JSON null, as these calls have no value to give; failure rejects
    // the call with the error's text.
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
                   // Unlike in the setters, an unknown window is no error here: it answers an
                   // empty string, as does a window without a title.
                   const char* title = w ? gtk_window_get_title(w) : nullptr;
                   r(true, cmd::json_string(title ? title : ""));
               });
    bridge.add("plugin:window|theme",
               [](const nlohmann::json&, const std::string&, Respond r) { r(true, theme_name()); });
    // One DesktopTheme serves the windows together, so the label is ignored; the shared pointer
    // keeps it alive as long as the command and lets the lambda be copied.
    bridge.add("plugin:window|set_theme",
               [theme = std::make_shared<DesktopTheme>()](const nlohmann::json& args,
                                                          const std::string&, Respond r) {
                   const auto value = args.find("value");
                   if (value == args.end() || value->is_null())
                       theme->choose(std::nullopt);
                   else if (value->is_string() && (*value == "light" || *value == "dark"))
                       theme->choose(*value == "dark");
                   else {
                       r(false, cmd::json_string("invalid args: value is light, dark or null"));
                       return;
                   }
                   r(true, cmd::json_null());
               });
    bridge.add("plugin:window|start_dragging",
               [windows, reply](const nlohmann::json&, const std::string& label, Respond r) {
                   reply(r, windows->start_dragging(label));
               });
    // The tray label carries the unread count on this desktop; windows have no badge.
    for (const char* name : {"plugin:window|set_badge_count", "plugin:window|set_overlay_icon"})
        bridge.add(name, [](const nlohmann::json&, const std::string&, Respond r) {
            r(true, cmd::json_null());
        });
    // Sizes are logical pixels; the monitor and positions physical ones (the page multiplies
    // by the scale it was given).
    bridge.add("plugin:window|set_size",
               [windows](const nlohmann::json& args, const std::string& label, Respond r) {
                   GtkWindow* w = windows->window(label);
                   const auto width = value_int(args, "width");
                   const auto height = value_int(args, "height");
                   // One message covers an unknown window, missing fields and sizes below 1, which
                   // gtk_window_resize does not accept.
                   if (!w || !width || !height || *width <= 0 || *height <= 0) {
                       r(false, cmd::json_string("invalid args: value is {width, height}"));
                       return;
                   }
                   gtk_window_resize(w, *width, *height);
                   r(true, cmd::json_null());
               });
    bridge.add("plugin:window|current_monitor", [windows](const nlohmann::json&,
                                                          const std::string& label, Respond r) {
        GtkWindow* w = windows->window(label);
        // No GdkWindow exists before the window is realized, so such a window answers null, as one
        // without a monitor does.
        GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
        GdkMonitor* monitor =
            gdk ? gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk) : nullptr;
        if (!monitor) {
            r(true, cmd::json_null());
            return;
        }
        GdkRectangle area{};
        // The work area leaves out panels and docks and comes in logical pixels, so it is
        // converted before the page gets it.
        gdk_monitor_get_workarea(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const Rect physical = physical_work_area({area.x, area.y, area.width, area.height}, scale);
        r(true, monitor_json(physical, scale).dump());
    });
    bridge.add("plugin:window|set_position",
               [windows](const nlohmann::json& args, const std::string& label, Respond r) {
                   GtkWindow* w = windows->window(label);
                   const auto x = value_int(args, "x");
                   const auto y = value_int(args, "y");
                   // Zero and negative coordinates pass, as a monitor may lie left of or above the
                   // first one.
                   if (!w || !x || !y) {
                       r(false, cmd::json_string("invalid args: value is {x, y}"));
                       return;
                   }
                   GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
                   const int scale = gdk ? gdk_window_get_scale_factor(gdk) : 1;
                   // gtk_window_move works in logical pixels, so the page's physical position is
                   // converted back first.
                   const Point at = logical_position({*x, *y}, scale);
                   gtk_window_move(w, at.x, at.y);
                   r(true, cmd::json_null());
               });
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

// Holds Parts by shared pointer, so the application can outlive the GtkFramework that built it.
class GtkApp final : public platform::Application {
public:
    explicit GtkApp(std::shared_ptr<GtkFramework::Parts> parts) : parts_(std::move(parts)) {}
    platform::AppHandle& handle() override { return parts_->handle; }

    Status run() override {
        Status result;
        // Setup runs inside the loop, because gtk_main_quit can end only a running one; a failed
        // setup thus makes gtk_main return and run hand back its error. `result` is a local
        // captured by reference, which works because run stays blocked in gtk_main meanwhile.
        post_to_main([this, &result] {
            if (parts_->setup)
                result = parts_->setup(parts_->handle);
            if (!result)
                gtk_main_quit();
            else if (parts_->instance_note)
                applog::log_line("WARN", *parts_->instance_note);
        });
        gtk_main();
        return result;
    }

private:
    std::shared_ptr<GtkFramework::Parts> parts_;
};

void add_desktop_services(GtkFramework::Parts& p) {
    namespace desktop = platform::linux_desktop;
    if (p.notifications) {
        auto local = p.handle.paths->app_local_data_dir();
        p.handle.notifications = std::make_shared<desktop::LibnotifyNotifications>(
            local ? *local / std::string(desktop::kNotificationIconFile) : std::filesystem::path());
    }
    auto tray = std::make_shared<desktop::IndicatorTray>();
    // The handle owns the tray and Parts owns the handle; a weak pointer keeps the tray from
    // prolonging the windows' life.
    tray->on_activate = [windows = std::weak_ptr<GtkWindows>(p.windows)] {
        if (auto w = windows.lock())
            platform::focus_main_window(*w);
    };
    p.handle.tray = std::move(tray);
    p.handle.clipboard = std::make_shared<desktop::DesktopClipboard>();
}

std::string working_folder() {
    // With a null buffer getcwd allocates one of the needed size, which free releases; it returns
    // null when the folder was removed, and the text is then empty.
    char* cwd = ::getcwd(nullptr, 0);
    std::string text = cwd ? cwd : "";
    std::free(cwd);
    return text;
}

std::filesystem::path program_path(const std::vector<std::string>& args) {
    // Prefers the resolved executable over args.front(), which the launcher chooses and which may
    // be a bare name or a relative path.
    auto exe = platform::linux_desktop::current_executable();
    if (exe)
        return *exe;
    return args.empty() ? std::filesystem::path() : std::filesystem::path(args.front());
}

// Hands the launch to a running instance and ends, or becomes the one that later launches
// reach. Runs before GTK, so a second launch needs no display.
void claim_single_instance(GtkFramework::Parts& p) {
    using platform::linux_desktop::SingleInstance;
    auto root = shell::scratch_root();
    if (!root) {
        p.instance_note = fmt::format("single instance is off: {}", root.error());
        return;
    }
    // The folder goes along with the arguments, since relative paths among them have their meaning
    // in this launch's folder.
    p.instance = SingleInstance::acquire(*root, {p.args, working_folder()});
    switch (p.instance->role()) {
    case SingleInstance::Role::handed_over:
        // _Exit does not flush stdio, so output still buffered would be lost.
        std::fflush(nullptr);
        std::_Exit(0); // worker threads are already running; no static clean-up
    case SingleInstance::Role::unavailable:
        p.instance_note = fmt::format("single instance is off: no socket in {}", root->string());
        // Resetting the instance makes listen_for_later_launches skip its work; the program then
        // runs on as a separate process.
        p.instance.reset();
        return;
    case SingleInstance::Role::first:
        return;
    }
}

// The signed-release updater over the installed program's path, restarting into it with the
// arguments this launch had.
std::shared_ptr<platform::Updater> release_updater(GtkFramework::Parts& p) {
    const auto installed = platform::linux_desktop::executable_path();
    const std::filesystem::path program = installed ? *installed : program_path(p.args);
    // The restarted program needs an argv[0], so empty arguments become the program path alone.
    std::vector<std::string> argv = p.args;
    if (argv.empty())
        argv.push_back(program.string());
    // The restart closure holds copies of the path, the arguments and the restarter, not `p`, so
    // the updater stored in Parts does not point back at it.
    return std::make_shared<update::ReleaseUpdater>(
        update::build_release_config(p.handle.config->version), http::shared_client(),
        std::make_shared<platform::FileInstaller>(program),
        [restarter = p.handle.restarter, program, argv] { restarter->restart(program, argv); });
}

void listen_for_later_launches(const std::shared_ptr<GtkFramework::Parts>& parts) {
    if (!parts->instance)
        return;
    std::weak_ptr<GtkFramework::Parts> weak = parts;
    // The instance lives in Parts, so a strong capture would keep Parts alive for ever. A launch
    // that arrives once Parts is gone is dropped.
    parts->instance->listen([weak](platform::linux_desktop::Launch launch) {
        auto p = weak.lock();
        if (p && p->second_instance)
            p->second_instance(p->handle, std::move(launch.args), std::move(launch.cwd));
    });
}

// Without a GPU the web process's GL is a software rasterizer: painting through it costs that
// process GL contexts and caches of its own (~50 MB) and is no faster than painting on the
// CPU. Compositing stays on GL. A user's own setting stands; set before any thread starts.
void paint_on_cpu_without_gpu() {
    if (!has_render_node("/dev/dri"))
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

} // namespace

GtkFramework::GtkFramework(std::vector<std::string> args) : parts_(std::make_shared<Parts>()) {
    paint_on_cpu_without_gpu();
    parts_->args = std::move(args);
    (void)platform::linux_desktop::executable_path(); // before an update can rename the file
    parts_->handle.restarter = std::make_shared<platform::linux_desktop::ExecRestarter>();
}
GtkFramework::~GtkFramework() = default;

void GtkFramework::add_single_instance(platform::SecondInstanceHandler on_second_instance) {
    parts_->second_instance = std::move(on_second_instance);
}

void GtkFramework::add_updater() {
    parts_->updater = true;
}

void GtkFramework::add_autostart(std::vector<std::string> launch_args) {
    parts_->handle.autostart = std::make_shared<platform::linux_desktop::XdgAutostart>(
        program_path(parts_->args), std::move(launch_args));
}

void GtkFramework::add_deep_links() {
    parts_->handle.deep_links = std::make_shared<mailto::LaunchDeepLinks>(parts_->args);
}

void GtkFramework::add_opener() {
    parts_->handle.opener = std::make_shared<GioOpener>();
}

void GtkFramework::add_dialogs(platform::PickedHandler on_picked) {
    parts_->dialogs = true; // the commands need the bridge, made at build
    parts_->picked = std::move(on_picked);
}

void GtkFramework::add_notifications() {
    parts_->notifications = true; // the icon's folder is known once the paths are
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

// The order matters: the config is set before release_updater reads the version, the paths before
// the notification icon needs them, and the windows before the tray, the bridge and its commands.
// Both failures return before a window exists.
Result<std::unique_ptr<platform::Application>> GtkFramework::build(platform::AppConfig config) {
    if (parts_->second_instance)
        claim_single_instance(*parts_);
    // Must precede per_run_key; a return of 1 means the library was already started, which is
    // fine.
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
    if (p.updater)
        p.handle.updater = release_updater(p);

    std::weak_ptr<Parts> weak = parts_;
    GtkWindowsOptions options;
    options.key = per_run_key();
    options.context = [weak]() -> WebKitWebContext* {
        auto parts = weak.lock();
        if (!parts)
            return nullptr;
        // Created on first use and then reused, so the windows share one context.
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
    // parts->bridge is looked up at call time because the bridge is made further down, after the
    // windows; calls must not arrive before that.
    options.on_call = [weak](platform::Invoke call) {
        if (auto parts = weak.lock())
            parts->bridge->handle(std::move(call));
    };
    options.on_close_request = [weak](const std::string& label) {
        auto parts = weak.lock();
        // Without a handler the window may close; otherwise the handler can set prevent_close in
        // the event, and that decides.
        if (!parts || !parts->window_event)
            return false;
        platform::WindowEvent event{platform::WindowEvent::Kind::close_requested, label, false};
        parts->window_event(parts->handle, event);
        return event.prevent_close;
    };
    options.open_external = [weak](const std::string& url) {
        // A link is dropped silently when add_opener was not called or opener_url_allowed refuses
        // it; the opener's own failure is ignored too, as no call waits for an answer.
        auto parts = weak.lock();
        if (parts && parts->handle.opener && opener_url_allowed(url))
            (void)parts->handle.opener->open_url(url);
    };
    // A dropped file may then be read by the page, as one a file dialog answered.
    options.on_dropped = [weak](const std::string& path) {
        auto parts = weak.lock();
        if (parts && parts->picked)
            parts->picked(parts->handle, path, "read");
    };
    p.windows = std::make_shared<GtkWindows>(std::move(options));
    p.handle.windows = p.windows;
    add_desktop_services(p);
    listen_for_later_launches(parts_);

    // Without an invoke handler, a call that reaches the core is answered as not found, so the
    // page is not left waiting.
    platform::InvokeHandler core = p.invoke ? p.invoke : [](platform::Invoke call) {
        call.respond(false, cmd::json_string(cmd::not_found_text(call.name)));
    };
    p.bridge = std::make_unique<PageBridge>(std::move(core));
    add_common_commands(*p.bridge, p.handle.config, p.windows);
    add_window_commands(*p.bridge, p.windows);
    add_popup_menu_command(*p.bridge, p.windows);
    // The dialogs' callback has no handle to pass, so this wrapper adds it; with no picked handler
    // the paths go unreported.
    if (p.dialogs)
        add_file_dialog_commands(*p.bridge, p.windows,
                                 [weak](const std::string& path, std::string_view purpose) {
                                     auto parts = weak.lock();
                                     if (parts && parts->picked)
                                         parts->picked(parts->handle, path, purpose);
                                 });
#ifdef BRINDLET_TEST_SWITCHES
    // Both switches just start a timer, which waits for the main view, so no window need exist
    // yet.
    if (std::find(p.args.begin(), p.args.end(), "--dump-text") != p.args.end())
        dump_main_text_once_rendered(p.windows);
    // The switch takes the next argument as its file and is ignored when it comes last.
    if (auto flag = std::find(p.args.begin(), p.args.end(), "--page-script");
        flag != p.args.end() && std::next(flag) != p.args.end() &&
        !run_page_script_once_rendered(p.windows, *std::next(flag)))
        std::fprintf(stderr, "--page-script: cannot read %s\n", std::next(flag)->c_str());
#endif
    return std::unique_ptr<platform::Application>(std::make_unique<GtkApp>(parts_));
}

} // namespace brindlet::host
