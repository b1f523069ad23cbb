// The update commands: the release check with its once-per-version notification, the
// install task, and the developer folder's update script and log.
#pragma once

#include "platform/app_handle.h"
#include "records/results.h"
#include "update/release_check_cache.h"
#include "util/result.h"
#include "util/runtime.h"

#include <string>

namespace brindlet::state {
struct AppState;
}

namespace brindlet::cmd {

// The four texts run_update hands to the install, each localised with "{0}" kept.
struct UpdateTexts {
    std::string check_failed;
    std::string nothing_newer;
    std::string bad_signature;
    std::string install_failed;
};

UpdateTexts update_texts(state::AppState& state);

// The developer folder's answer when it has a package.json; else the release check (cached
// for 600 s unless forced), announcing a newer version once. Fails only when forced and the
// check failed.
Result<records::UpdateInfo> check_update(platform::AppHandle& app, state::AppState& state,
                                         update::ReleaseCheckCache& cache, bool force);

// Checks, downloads and installs, then restarts; any failure is emitted as "update-failed".
void install_release(platform::AppHandle app, const UpdateTexts& texts);

// The developer folder's script when the folder has a package.json, else install_release
// detached on the blocking pool.
Status run_update(platform::AppHandle& app, state::AppState& state, Runtime& runtime);

// Registers check_update, run_update and open_update_log.
void register_update_commands();

} // namespace brindlet::cmd
