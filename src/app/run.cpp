/*
 * Assembles the application and runs its event loop. run_with registers services and handlers on
 * the builder, builds with a context made on a separate thread, then blocks in run until the loop
 * ends. The setup hook borrows the runtime and the source watcher from run_with's frame, so both
 * have to stay there for as long as the loop runs. Page calls pass through invoke to the command
 * dispatcher.
 */
#include "app/run.h"

#include "app/applog.h"
#include "app/context.h"
#include "cmd/dispatch.h"
#include "cmd/send/picked_files.h"
#include "log/log.h"
#include "mailto/mailto.h"
#include "platform/process.h"

#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <optional>
#include <pthread.h>

namespace brindlet::app {
namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

void* build_context(void* out) {
    try {
        *static_cast<std::optional<platform::AppConfig>*>(out) = generated_context();
    } catch (const std::exception& e) {
        // An exception leaving a thread's start function would end in std::terminate, so the
        // failure is reported here and the process ends with 101, the status of panic. _Exit runs
        // no destructors or exit handlers while the starting thread still waits in its join.
        std::fprintf(stderr, "creating the application context failed: %s\n", e.what());
        std::_Exit(101);
    }
    return nullptr;
}

// The generated context is large; it gets a thread with a stack of its own size.
platform::AppConfig context_on_own_stack() {
    std::optional<platform::AppConfig> config;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, build_context, &config);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        applog::panic(fmt::format("failed to spawn the context thread: {}", std::strerror(rc)));
    // The join keeps config alive while the thread writes to it. The optional is filled
    // afterwards, since build_context either sets it or ends the process.
    pthread_join(thread, nullptr);
    return std::move(*config);
}

} // namespace

void on_window_event(platform::AppHandle& app, platform::WindowEvent& event) {
    if (event.kind != platform::WindowEvent::Kind::close_requested || event.label != "main")
        return;
    event.prevent_close = true;
    (void)app.windows->hide("main");
}

void invoke(platform::Invoke call) {
    // The reply handler owns its copy of the callback, so it stays usable after this function has
    // returned.
    auto respond = std::move(call.respond);
    cmd::dispatch_or_reject({std::move(call.name), std::move(call.args), std::move(call.window),
                             [respond](cmd::Reply reply) {
                                 respond(reply.ok, std::move(reply.json));
                             }});
}

RuntimeOptions runtime_options() {
    RuntimeOptions options;
    options.on_task_failure = [](const std::string& description) {
        applog::log_line("ERROR", description);
    };
    return options;
}

int run_with(platform::Builder& builder, std::vector<std::string> args) {
    platform::ignore_sigpipe();
    Runtime runtime(runtime_options());
    register_app_commands();
    builder.add_single_instance(
        [](platform::AppHandle& app, std::vector<std::string> later_args, std::string /*cwd*/) {
            mailto::on_second_instance(app, later_args);
        });
    builder.add_updater();
    builder.add_autostart({"--hidden"});
    builder.add_deep_links();
    builder.add_opener();
    builder.add_dialogs(cmd::send::record_dialog_pick);
    builder.add_notifications();
    builder.on_window_event(on_window_event);
    // Locals are destroyed in reverse order, so the watcher goes before the runtime, whose clock
    // setup hands to it.
    update::SourceWatch source_watch;
    builder.setup([&runtime, &source_watch, args = std::move(args)](platform::AppHandle& handle) {
        // The App is a local of this hook, so nothing that setup leaves running may keep a
        // reference to it.
        App app{handle, args, runtime, {}, &source_watch};
        return setup_app(app);
    });
    builder.invoke_handler(invoke);

    auto application = builder.build(context_on_own_stack());
    if (!application)
        applog::panic(fmt::format("nepavyko paleisti programos: {}", application.error()));
    if (auto ran = (*application)->run(); !ran)
        applog::panic(fmt::format("error while running the application: {}", ran.error()));
    return 0;
}

} // namespace brindlet::app
