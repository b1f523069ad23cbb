/*
 * Runs the start-up sequence, in which later steps rely on what earlier ones prepared. Links are
 * taken in first, then the folders are resolved, created and made private, then the key and the
 * main database are opened. From these the state is built, its stored account is activated, and it
 * is handed to the framework before the window, the idle supervisor and the scheduler start. An
 * error returned at one step skips all later ones.
 */
#include "accounts/account_ops.h"
#include "accounts/scope.h"
#include "accounts/settings.h"
#include "accounts/store.h"
#include "app/applog.h"
#include "app/housekeeping.h"
#include "app/notification_identity.h"
#include "app/run.h"
#include "app/scheduler.h"
#include "auth/google_tokens.h"
#include "auth/ms_tokens.h"
#include "cmd/dispatch.h"
#include "db/db.h"
#include "idle/supervisor.h"
#include "log/log.h"
#include "logincode/logincode.h"
#include "mailto/mailto.h"
#include "platform/config.h"
#include "platform/paths.h"
#include "secrets/secret_store.h"
#include "shell/scratch.h"
#include "shell/windows.h"
#include "state/app_state.h"
#include "unsub/one_click.h"
#include "update/update_source.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace brindlet::app {
namespace {

// Nobody joins this thread, so the work has to own what it uses: the callers pass plain functions
// or a lambda with its own copy of the state pointer. A thread that cannot be started ends the
// process.
void spawn_detached(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        applog::panic(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

// Drops the error of a folder that cannot be resolved. Start-up goes on without a local data
// folder, unlike the data folder of step 8, whose error ends setup.
std::optional<std::filesystem::path> resolved(Result<std::filesystem::path> folder) {
    return folder ? std::optional(std::move(folder).value()) : std::nullopt;
}

void queue_launch_links(App& app) {
    auto& handle = app.handle;
    // When the launch links cannot be read, start-up goes on without them.
    if (auto links = handle.deep_links->get_current(); links) {
        for (const auto& link : *links)
            mailto::handle_mailto_url(handle, link);
    }
}

bool started_hidden(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--hidden") != args.end();
}

// The data folder, the local data folder and the key file's folder.
std::vector<std::filesystem::path>
own_folders(const std::filesystem::path& data_dir,
            const std::optional<std::filesystem::path>& local_data_dir) {
    std::vector<std::filesystem::path> out{data_dir};
    // Both folders may be the same path, which is then listed once, so its tree is not walked
    // twice.
    if (local_data_dir && *local_data_dir != data_dir)
        out.push_back(*local_data_dir);
    if (auto user = platform::user_folders())
        out.push_back(user->config_home / platform::kAppId);
    return out;
}

// The stored account stays active whatever fails here (a full disk refuses the save of the
// accounts file): falling back to "main", which the list may not even show, would hide the
// user's mailbox behind an empty one. A database the full disk keeps from its schema steps is
// opened read-only; only one that does not open at all leaves "main" in its place. Either way
// the log says why.
void activate_at_start(state::AppState& state, const std::string& id) {
    const std::optional<Account> account = accounts::find_account(state, id);
    // An unknown id becomes a failed result, so it takes the same way back to "main" as a database
    // that does not open.
    auto db = account ? accounts::account_db(state, *account) : Result<db::DbHandle>(fail(""));
    if (!db) {
        applog::log_line("ERROR",
                         fmt::format("Dėžutės {} duomenų bazė neatsidaro: {}", id, db.error()));
        (void)accounts::activate_account(state, accounts::kMainId);
        return;
    }
    if (Status active = accounts::activate_account(state, id); !active)
        applog::log_line("ERROR", fmt::format("Dėžutė {} liko aktyvi, bet paskyrų failas "
                                              "neįrašytas: {}",
                                              id, active.error()));
}

} // namespace

Status setup_app(App& app) {
    auto& handle = app.handle;
    const auto& config = *handle.config;
    auto step = [&app](int n, std::string_view what) {
        if (app.on_step)
            app.on_step(n, what);
    };

    step(1, "remove_legacy_launch_agents");
    remove_legacy_launch_agents(handle);

    step(2, "deep link listener");
    // Listening starts before the launch links are read, leaving no gap between the two steps. The
    // listener outlives this call and so holds its own copy of the handle; mutable lets it pass
    // that copy on as non-const.
    handle.deep_links->on_open_url([listener_handle = handle](const std::string& payload) mutable {
        mailto::on_deep_link(listener_handle, payload);
    });

    step(3, "launch deep links");
    queue_launch_links(app);

    step(4, "command-line mailto links");
    // Counting starts at 1 because the first argument is the program path. Arguments that are not
    // mailto links are passed over here; "--hidden" is read in step 23.
    for (std::size_t i = 1; i < app.args.size(); ++i) {
        if (mailto::is_mailto_link(app.args[i]))
            mailto::handle_mailto_url(handle, app.args[i]);
    }

    // Resolved once for steps 5, 6 and 15. Without it, step 5 gets an empty icon path and step 6
    // writes no icon.
    const auto local_data_dir = resolved(handle.paths->app_local_data_dir());
    step(5, "register_url_handlers");
    mailto::register_url_handlers(local_data_dir ? notification_icon_path(*local_data_dir)
                                                 : std::filesystem::path());

    step(6, "register_notification_identity");
    register_notification_identity(config.identifier, local_data_dir);

    step(7, "notification app id");
    spawn_detached(resolve_notification_app_id);

    step(8, "resolve data folder");
    BRINDLET_TRY_ASSIGN(const std::filesystem::path data_dir, handle.paths->app_data_dir());

    step(9, "create data folder");
    std::error_code ignored;
    // The outcome is not judged here; step 15 makes the same call again and returns its error.
    std::filesystem::create_directories(data_dir, ignored);

    step(10, "init_log");
    applog::init_log(data_dir);

    step(11, "cleanup_temp_folders");
    // This runs to its end on the current thread before the cleanup thread starts, so the two
    // cannot overlap.
    shell::retire_scratch_folders();
    spawn_detached(shell::cleanup_temp_folders);

    step(12, "dictionary folder");
    state::dictionary_dir_slot().set(data_dir / "dict");

    step(13, "migrate data folder");
    migrate_legacy_data_folder(data_dir);

    step(14, "migrate local data folder");
    if (auto local = resolved(handle.paths->app_local_data_dir()); local && *local != data_dir)
        migrate_legacy_data_folder(*local);

    step(15, "create data folder");
    std::error_code created;
    // A folder that already exists is no error for create_directories, so this fails only when the
    // data folder cannot be had at all.
    std::filesystem::create_directories(data_dir, created);
    if (created)
        return fail(created.message());
    // Has to follow the creation above, since keep_private leaves a missing folder alone, and
    // comes before the key and the database are touched.
    for (const auto& folder : own_folders(data_dir, local_data_dir))
        keep_private(folder);

    step(16, "secrets path");
    state::secrets_path_slot().set(data_dir / "secrets.json");
    secrets::process_secrets().repair_key();

    step(17, "open_db");
    // On a full disk main stays read-only until the next start: its handle is never replaced.
    const auto main_path = data_dir / accounts::kMainDbFile;
    // The result of open_db passes through read_only_on_full_disk before it is judged, so setup
    // ends only on an error which that call still returns.
    BRINDLET_TRY_ASSIGN(auto main_db, accounts::read_only_on_full_disk(accounts::kMainId, main_path,
                                                                       db::open_db(main_path)));

    step(18, "load_store");
    accounts::LoadedStore loaded = accounts::read_store(data_dir);

    step(19, "AppState");
    // Copied out before the store is moved into the state, because step 20 still needs the id.
    std::string stored_active = loaded.store.active;
    auto state = state::make_app_state(std::move(main_db), std::move(loaded.store), data_dir);
    auth::install_google_tokens(*state);
    auth::install_ms_tokens();
    state->mailbox.detect_login_code = logincode::detect_login_code;
    state->mailbox.one_click = app.one_click.value_or(unsub::production_net());

    step(20, "activate_account");
    activate_at_start(*state, stored_active);
    accounts::settle_pending_settings(*state);
    // Skipped unless the store was read intact: secrets of accounts missing from an incomplete
    // list would look unused. The captured copy of the pointer keeps the state alive for the
    // detached thread.
    if (loaded.intact)
        spawn_detached(
            [state] { accounts::drop_unused_secrets(*state, secrets::process_secrets()); });

    step(21, "watch_update_source");
    if (app.source_watch)
        *app.source_watch =
            update::watch_update_source(handle, config.version,
                                        update::find_update_source(accounts::get_setting(
                                            accounts::unscoped(*state), "source_dir")),
                                        app.runtime.clock());

    step(22, "manage AppState");
    // Comes before the scheduler starts, as its passes look the state up through the handle. The
    // command context gets plain pointers, so the handle, the state and the runtime must outlive
    // the commands that use them.
    handle.state->manage(state);
    cmd::set_command_context({&handle, state.get(), &app.runtime});

    step(23, "hidden");
    bool hidden = started_hidden(app.args);

    step(24, "main window");
    if (!config.windows.empty()) {
        // Only the first configured window is created here. It is copied because the configuration
        // is const, and "--hidden" changes its visibility alone: the window is still created.
        platform::WindowConfig main_window = config.windows.front();
        main_window.visible = !hidden;
        main_window.guard = shell::link_guard(handle);
        BRINDLET_TRY(handle.windows->create_window(main_window));
    }

    step(25, "start_idle_supervisor");
    idle::start_idle_supervisor(app.runtime, handle);

    step(26, "scheduler_loop");
    scheduler_loop(app.runtime, handle);

    step(27, "done");
    return {};
}

} // namespace brindlet::app
